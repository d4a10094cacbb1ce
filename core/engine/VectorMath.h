#pragma once

#include <cmath>

// Four-lane single-precision tanh, tan and sin for the engine's hot paths.
// By default the C library, lane by lane. Built with TALVEX_USE_SLEEF, they
// use SLEEF's SSE2 kernels (3.5 ulp, identical on every x86-64 CPU, no
// dispatch to wider instruction sets).
#if TALVEX_HAVE_SLEEF
 #include <emmintrin.h>
 #include <sleef.h>
#endif

namespace vecmath
{
#if TALVEX_HAVE_SLEEF
inline void tanh4 (float* v) noexcept { _mm_storeu_ps (v, Sleef_tanhf4_u35sse2 (_mm_loadu_ps (v))); }
inline void tan4 (float* v) noexcept  { _mm_storeu_ps (v, Sleef_tanf4_u35sse2 (_mm_loadu_ps (v))); }
inline void sin4 (float* v) noexcept  { _mm_storeu_ps (v, Sleef_sinf4_u35sse2 (_mm_loadu_ps (v))); }
#else
inline void tanh4 (float* v) noexcept { for (int i = 0; i < 4; ++i) v[i] = std::tanh (v[i]); }
inline void tan4 (float* v) noexcept  { for (int i = 0; i < 4; ++i) v[i] = std::tan (v[i]); }
inline void sin4 (float* v) noexcept  { for (int i = 0; i < 4; ++i) v[i] = std::sin (v[i]); }
#endif

// Single values through the same kernels, so scalar and lane results agree.
inline float tanh1 (float x) noexcept
{
    alignas (16) float v[4] { x, 0.0f, 0.0f, 0.0f };
    tanh4 (v);
    return v[0];
}
} // namespace vecmath

#pragma once

#include <cmath>
#include <algorithm>

// Four-lane single-precision tanh, tan and sin for the engine's hot paths.
//
// tanh is the engine's most frequent call (up to seven four-lane calls per
// oversampled sample), and the C library's is a scalar call built on expm1f:
// by default it is computed here, four lanes at once, with SSE2 on x86-64 and
// the same steps lane by lane elsewhere, within about 3.5e-7 of the true
// value over the whole range (tested). NaN stays NaN, +-inf gives +-1.
//
// Built with TALVEX_USE_SLEEF, tanh, tan and sin use SLEEF's SSE2 kernels
// (3.5 ulp) instead; without it tan and sin are the C library's.
#if TALVEX_HAVE_SLEEF
 #include <emmintrin.h>
 #include <sleef.h>
#elif defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
 #include <emmintrin.h>
 #define TALVEX_VECMATH_SSE2 1
#endif

namespace vecmath
{
namespace detail
{
// tanh (x) = x P (x^2) / Q (x^2) on [-9.1, 9.1], a rational fit of relative
// error 2.3e-8 (5 + 5 coefficients); rounding in single precision brings the
// error to about 3.5e-7. Beyond 9.1 tanh is 1 in single precision, and the
// clamped argument gives that. Both polynomials are evaluated in Estrin's
// form: the ladder's chain of tanh calls is bound by latency, not throughput.
constexpr float tanhClamp = 9.1f;
constexpr float tanhP0 = 0.99999997730668894f;
constexpr float tanhP1 = 0.13374488613547245f;
constexpr float tanhP2 = 0.0034878265084131844f;
constexpr float tanhP3 = 2.0481422254137058e-5f;
constexpr float tanhP4 = 1.3177813935112827e-8f;
constexpr float tanhQ1 = 0.46707802421884195f;
constexpr float tanhQ2 = 0.025847448637008404f;
constexpr float tanhQ3 = 0.00032729446517021796f;
constexpr float tanhQ4 = 7.7041727848902558e-7f;

// The same steps as the SSE2 kernel, for one lane.
inline float tanhLane (float x) noexcept
{
    if (x != x)
        return x;

    x = std::min (tanhClamp, std::max (-tanhClamp, x));
    const float s = x * x;
    const float s2 = s * s;
    const float s4 = s2 * s2;
    const float p = ((tanhP0 + tanhP1 * s) + s2 * (tanhP2 + tanhP3 * s)) + s4 * tanhP4;
    const float q = ((1.0f + tanhQ1 * s) + s2 * (tanhQ2 + tanhQ3 * s)) + s4 * tanhQ4;
    return std::min (1.0f, std::max (-1.0f, (x * p) / q));
}
} // namespace detail

#if TALVEX_HAVE_SLEEF
inline void tanh4 (float* v) noexcept { _mm_storeu_ps (v, Sleef_tanhf4_u35sse2 (_mm_loadu_ps (v))); }
inline void tan4 (float* v) noexcept  { _mm_storeu_ps (v, Sleef_tanf4_u35sse2 (_mm_loadu_ps (v))); }
inline void sin4 (float* v) noexcept  { _mm_storeu_ps (v, Sleef_sinf4_u35sse2 (_mm_loadu_ps (v))); }
#else
 #if TALVEX_VECMATH_SSE2
inline void tanh4 (float* v) noexcept
{
    using namespace detail;

    // max returns its second operand when either is NaN, so NaN passes the clamps.
    const __m128 c = _mm_set1_ps (tanhClamp);
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 x = _mm_min_ps (c, _mm_max_ps (_mm_set1_ps (-tanhClamp), _mm_loadu_ps (v)));
    const __m128 s = _mm_mul_ps (x, x);
    const __m128 s2 = _mm_mul_ps (s, s);
    const __m128 s4 = _mm_mul_ps (s2, s2);

    const __m128 p = _mm_add_ps (_mm_add_ps (_mm_add_ps (_mm_set1_ps (tanhP0), _mm_mul_ps (_mm_set1_ps (tanhP1), s)),
                                             _mm_mul_ps (s2, _mm_add_ps (_mm_set1_ps (tanhP2), _mm_mul_ps (_mm_set1_ps (tanhP3), s)))),
                                 _mm_mul_ps (s4, _mm_set1_ps (tanhP4)));
    const __m128 q = _mm_add_ps (_mm_add_ps (_mm_add_ps (one, _mm_mul_ps (_mm_set1_ps (tanhQ1), s)),
                                             _mm_mul_ps (s2, _mm_add_ps (_mm_set1_ps (tanhQ2), _mm_mul_ps (_mm_set1_ps (tanhQ3), s)))),
                                 _mm_mul_ps (s4, _mm_set1_ps (tanhQ4)));

    const __m128 t = _mm_div_ps (_mm_mul_ps (x, p), q);
    _mm_storeu_ps (v, _mm_min_ps (one, _mm_max_ps (_mm_set1_ps (-1.0f), t)));
}
 #else
inline void tanh4 (float* v) noexcept
{
    for (int i = 0; i < 4; ++i)
        v[i] = detail::tanhLane (v[i]);
}
 #endif
inline void tan4 (float* v) noexcept { for (int i = 0; i < 4; ++i) v[i] = std::tan (v[i]); }
inline void sin4 (float* v) noexcept { for (int i = 0; i < 4; ++i) v[i] = std::sin (v[i]); }
#endif

// Single values through the same kernels, so scalar and lane results agree.
inline float tanh1 (float x) noexcept
{
    alignas (16) float v[4] { x, 0.0f, 0.0f, 0.0f };
    tanh4 (v);
    return v[0];
}
} // namespace vecmath

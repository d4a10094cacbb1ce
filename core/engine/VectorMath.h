#pragma once

#include "VectorLanes.h"

#include <algorithm>
#include <cmath>

// tanh, tan and sin in four lanes for the engine's hot paths.
//
// The ladders' chains of tanh calls are bound by latency, not throughput, so
// tanh and tan are short rational fits evaluated in Estrin's form rather than
// the C library's scalar calls (tanhf is built on expm1f):
//   tanh: x P (x^2) / Q (x^2) on [-9.1, 9.1] (beyond it tanh is 1 in single
//         precision), within about 3.5e-7 of the true value everywhere;
//   tan:  x P (x^2) / Q (x^2) on [0, 1.5], about 2.5e-7 relative up to 0.4
//         and 1.2e-6 next to the pole; arguments outside take the C library;
//   sin:  an odd polynomial after reduction by multiples of pi.
// All three are tested against double precision. NaN stays NaN; tanh (+-inf) is +-1.
namespace vecmath
{
inline namespace TALVEX_VECMATH_FORM
{
namespace detail
{
constexpr float tanhClamp = 9.1f;
constexpr float tanhP[5] { 0.99999997730668894f, 0.13374488613547245f, 0.0034878265084131844f,
                           2.0481422254137058e-5f, 1.3177813935112827e-8f };
constexpr float tanhQ[5] { 1.0f, 0.46707802421884195f, 0.025847448637008404f,
                           0.00032729446517021796f, 7.7041727848902558e-7f };

// sin (x) = (-1)^n sin (r), x = n pi + r, |r| <= pi / 2; pi in three parts
// keeps r accurate for the few turns the engine's LFO phases span.
constexpr float sinLimit = 1.0e5f;
constexpr float invPi = 0.31830988618379067f;
constexpr float piHigh = 3.140625f;
constexpr float piMid = 9.67025756835938e-4f;
constexpr float piLow = 6.27711415546e-7f;
constexpr float sinC[4] { -0.16666657096496417f, 0.0083330172917577716f, -0.0001980661522780147f,
                          2.600054838417847e-6f };

constexpr float tanLimit = 1.5f;
constexpr float tanP[3] { 1.0000000370761907f, -0.11209876125011052f, 0.001128393049111127f };
constexpr float tanQ[3] { 1.0f, -0.44543153492729603f, 0.016270899562153572f };

// c0 + c1 s + c2 s^2 + c3 s^3 + c4 s^4, grouped so the chain is short.
inline Float4 estrin4 (const float* c, Float4 s, Float4 s2, Float4 s4) noexcept
{
    return ((Float4::broadcast (c[0]) + c[1] * s) + s2 * (Float4::broadcast (c[2]) + c[3] * s)) + s4 * c[4];
}
} // namespace detail

inline Float4 tanh4 (Float4 x) noexcept
{
    using namespace detail;

    // The constant first: NaN lanes pass both clamps.
    x = min (Float4::broadcast (tanhClamp), max (Float4::broadcast (-tanhClamp), x));
    const Float4 s = x * x;
    const Float4 s2 = s * s;
    const Float4 s4 = s2 * s2;
    const Float4 t = (x * estrin4 (tanhP, s, s2, s4)) / estrin4 (tanhQ, s, s2, s4);
    return min (Float4::broadcast (1.0f), max (Float4::broadcast (-1.0f), t));
}

// For the ladders' coefficient, tan (pi fc / rate) with fc at most 0.475 of
// the rate, as a quotient: tan (x) = numerator / denominator. Lanes beyond the
// fit (or NaN) get the C library's value over 1.
inline void tanQuotient (Float4 x, Float4& numerator, Float4& denominator) noexcept
{
    using namespace detail;

    const Float4 s = x * x;
    const Float4 s2 = s * s;
    numerator = x * ((Float4::broadcast (tanP[0]) + tanP[1] * s) + tanP[2] * s2);
    denominator = (Float4::broadcast (tanQ[0]) + tanQ[1] * s) + tanQ[2] * s2;

    const Float4 magnitude = max (x, Float4::broadcast (0.0f) - x);
    if (anyNotAtMost (magnitude, Float4::broadcast (tanLimit)))
    {
        alignas (16) float in[4], num[4], den[4];
        x.store (in);
        numerator.store (num);
        denominator.store (den);
        for (int i = 0; i < 4; ++i)
        {
            if (! (std::abs (in[i]) <= tanLimit))
            {
                num[i] = std::tan (in[i]);
                den[i] = 1.0f;
            }
        }
        numerator = Float4::load (num);
        denominator = Float4::load (den);
    }
}

inline Float4 tan4 (Float4 x) noexcept
{
    Float4 numerator, denominator;
    tanQuotient (x, numerator, denominator);
    return numerator / denominator;
}

// Within about 1e-7 of the true value for |x| up to 1e5 (the engine's LFO
// phases stay within a few turns); beyond that, and NaN, the C library.
inline Float4 sin4 (Float4 x) noexcept
{
    using namespace detail;

#if TALVEX_VECMATH_SSE2
    const __m128 magnitude = _mm_andnot_ps (_mm_set1_ps (-0.0f), x.v);
    if (_mm_movemask_ps (_mm_cmpnle_ps (magnitude, _mm_set1_ps (sinLimit))) != 0)
    {
        alignas (16) float v[4];
        x.store (v);
        for (int i = 0; i < 4; ++i)
            v[i] = std::sin (v[i]);
        return Float4::load (v);
    }

    // Nearest multiple of pi, rounded half away from zero whatever the rounding mode.
    const __m128 y = _mm_mul_ps (x.v, _mm_set1_ps (invPi));
    const __m128 half = _mm_or_ps (_mm_set1_ps (0.5f), _mm_and_ps (y, _mm_set1_ps (-0.0f)));
    const __m128i n = _mm_cvttps_epi32 (_mm_add_ps (y, half));
    const __m128 nf = _mm_cvtepi32_ps (n);
    __m128 r = _mm_sub_ps (x.v, _mm_mul_ps (nf, _mm_set1_ps (piHigh)));
    r = _mm_sub_ps (r, _mm_mul_ps (nf, _mm_set1_ps (piMid)));
    r = _mm_sub_ps (r, _mm_mul_ps (nf, _mm_set1_ps (piLow)));

    const __m128 s = _mm_mul_ps (r, r);
    __m128 p = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (sinC[3]), s), _mm_set1_ps (sinC[2]));
    p = _mm_add_ps (_mm_mul_ps (p, s), _mm_set1_ps (sinC[1]));
    p = _mm_add_ps (_mm_mul_ps (p, s), _mm_set1_ps (sinC[0]));
    p = _mm_add_ps (_mm_mul_ps (_mm_mul_ps (p, s), r), r);

    // Odd multiples of pi flip the sign.
    return { _mm_xor_ps (p, _mm_castsi128_ps (_mm_slli_epi32 (n, 31))) };
#else
    Float4 out;
    for (int i = 0; i < 4; ++i)
    {
        const float xi = x.v[i];
        if (! (std::abs (xi) <= sinLimit))
        {
            out.v[i] = std::sin (xi);
            continue;
        }
        const float y = xi * invPi;
        const int n = (int) (y + (y < 0.0f ? -0.5f : 0.5f));
        const float nf = (float) n;
        const float r = ((xi - nf * piHigh) - nf * piMid) - nf * piLow;
        const float s = r * r;
        const float p = (((sinC[3] * s + sinC[2]) * s + sinC[1]) * s + sinC[0]) * s * r + r;
        out.v[i] = (n & 1) != 0 ? -p : p;
    }
    return out;
#endif
}

// Array forms, for tests and cold paths. In hot loops pass Float4 values:
// a vector load from lanes just stored one by one stalls store forwarding.
inline void sin4 (float* v) noexcept { sin4 (Float4::load (v)).store (v); }
inline void tanh4 (float* v) noexcept { tanh4 (Float4::load (v)).store (v); }
inline void tan4 (float* v) noexcept  { tan4 (Float4::load (v)).store (v); }

// Single values through the same kernel, so scalar and lane results agree.
inline float tanh1 (float x) noexcept
{
    return tanh4 (Float4::broadcast (x)).lane0();
}
} // namespace sse2 / scalar
} // namespace vecmath

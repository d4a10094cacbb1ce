#pragma once

#include <algorithm>
#include <cmath>

// Four-lane single-precision arithmetic and tanh, tan and sin for the
// engine's hot paths: SSE2 on x86-64, the same steps lane by lane elsewhere.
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
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
 #include <emmintrin.h>
 #define TALVEX_VECMATH_SSE2 1
#else
 #define TALVEX_VECMATH_SSE2 0
#endif

// For the few small steps the engine's per-sample loop must have inlined.
#if defined(_MSC_VER)
 #define TALVEX_ALWAYS_INLINE __forceinline
#else
 #define TALVEX_ALWAYS_INLINE inline __attribute__ ((always_inline))
#endif

namespace vecmath
{
// Four floats operated on lane by lane.
struct Float4
{
#if TALVEX_VECMATH_SSE2
    __m128 v;

    static Float4 broadcast (float x) noexcept      { return { _mm_set1_ps (x) }; }
    static Float4 lanes (float a, float b, float c, float d) noexcept { return { _mm_setr_ps (a, b, c, d) }; }
    static Float4 load (const float* p) noexcept     { return { _mm_loadu_ps (p) }; }
    void store (float* p) const noexcept             { _mm_storeu_ps (p, v); }
    float lane0() const noexcept                     { return _mm_cvtss_f32 (v); }
    float lane1() const noexcept                     { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, 1)); }
    float lane2() const noexcept                     { return _mm_cvtss_f32 (_mm_movehl_ps (v, v)); }
    template <int lane>
    Float4 splat() const noexcept                    { return { _mm_shuffle_ps (v, v, lane * 0x55) }; }
    float lane3() const noexcept                     { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, 3)); }

    friend Float4 operator+ (Float4 a, Float4 b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
    friend Float4 operator- (Float4 a, Float4 b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
    friend Float4 operator* (Float4 a, Float4 b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
    friend Float4 operator/ (Float4 a, Float4 b) noexcept { return { _mm_div_ps (a.v, b.v) }; }

    // As SSE's min and max: the second operand when either is NaN.
    friend Float4 min (Float4 a, Float4 b) noexcept { return { _mm_min_ps (a.v, b.v) }; }
    friend Float4 max (Float4 a, Float4 b) noexcept { return { _mm_max_ps (a.v, b.v) }; }

    // Lanes where a > b (false for NaN) take x, the others y.
    friend Float4 selectGreater (Float4 a, Float4 b, Float4 x, Float4 y) noexcept
    {
        const __m128 m = _mm_cmpgt_ps (a.v, b.v);
        return { _mm_or_ps (_mm_and_ps (m, x.v), _mm_andnot_ps (m, y.v)) };
    }
    // True when some lane of a is not <= b: greater, or NaN.
    friend bool anyNotAtMost (Float4 a, Float4 b) noexcept { return _mm_movemask_ps (_mm_cmpnle_ps (a.v, b.v)) != 0; }
    // Lanes that are not finite become 0.
    friend Float4 finiteOrZero (Float4 a) noexcept
    {
        const __m128 magnitude = _mm_andnot_ps (_mm_set1_ps (-0.0f), a.v);
        return { _mm_and_ps (_mm_cmple_ps (magnitude, _mm_set1_ps (3.4028235e38f)), a.v) };
    }
    // Lanes 0 and 1 of a, then lanes 0 and 1 of b; and lanes 2 and 3 moved to 0 and 1.
    friend Float4 joinLow (Float4 a, Float4 b) noexcept { return { _mm_movelh_ps (a.v, b.v) }; }
    friend Float4 highHalf (Float4 a) noexcept { return { _mm_movehl_ps (a.v, a.v) }; }
#else
    float v[4];

    static Float4 broadcast (float x) noexcept      { return { { x, x, x, x } }; }
    static Float4 lanes (float a, float b, float c, float d) noexcept { return { { a, b, c, d } }; }
    static Float4 load (const float* p) noexcept     { return { { p[0], p[1], p[2], p[3] } }; }
    void store (float* p) const noexcept             { std::copy (v, v + 4, p); }
    float lane0() const noexcept                     { return v[0]; }
    float lane1() const noexcept                     { return v[1]; }
    float lane2() const noexcept                     { return v[2]; }
    template <int lane>
    Float4 splat() const noexcept                    { return broadcast (v[lane]); }
    float lane3() const noexcept                     { return v[3]; }

    template <typename Op>
    static Float4 map (Float4 a, Float4 b, Op op) noexcept
    {
        return { { op (a.v[0], b.v[0]), op (a.v[1], b.v[1]), op (a.v[2], b.v[2]), op (a.v[3], b.v[3]) } };
    }
    friend Float4 operator+ (Float4 a, Float4 b) noexcept { return map (a, b, [] (float x, float y) { return x + y; }); }
    friend Float4 operator- (Float4 a, Float4 b) noexcept { return map (a, b, [] (float x, float y) { return x - y; }); }
    friend Float4 operator* (Float4 a, Float4 b) noexcept { return map (a, b, [] (float x, float y) { return x * y; }); }
    friend Float4 operator/ (Float4 a, Float4 b) noexcept { return map (a, b, [] (float x, float y) { return x / y; }); }
    friend Float4 min (Float4 a, Float4 b) noexcept { return map (a, b, [] (float x, float y) { return x < y ? x : y; }); }
    friend Float4 max (Float4 a, Float4 b) noexcept { return map (a, b, [] (float x, float y) { return x > y ? x : y; }); }
    friend Float4 selectGreater (Float4 a, Float4 b, Float4 x, Float4 y) noexcept
    {
        Float4 r;
        for (int i = 0; i < 4; ++i)
            r.v[i] = a.v[i] > b.v[i] ? x.v[i] : y.v[i];
        return r;
    }
    friend bool anyNotAtMost (Float4 a, Float4 b) noexcept
    {
        for (int i = 0; i < 4; ++i)
            if (! (a.v[i] <= b.v[i]))
                return true;
        return false;
    }
    friend Float4 finiteOrZero (Float4 a) noexcept
    {
        for (float& x : a.v)
            x = std::isfinite (x) ? x : 0.0f;
        return a;
    }
    friend Float4 joinLow (Float4 a, Float4 b) noexcept { return { { a.v[0], a.v[1], b.v[0], b.v[1] } }; }
    friend Float4 highHalf (Float4 a) noexcept { return { { a.v[2], a.v[3], a.v[2], a.v[3] } }; }
#endif

    friend Float4 operator+ (Float4 a, float b) noexcept { return a + broadcast (b); }
    friend Float4 operator- (Float4 a, float b) noexcept { return a - broadcast (b); }
    friend Float4 operator* (Float4 a, float b) noexcept { return a * broadcast (b); }
    friend Float4 operator* (float a, Float4 b) noexcept { return broadcast (a) * b; }
};

// Two doubles operated on lane by lane, and the conversions to and from Float4.
struct Double2
{
#if TALVEX_VECMATH_SSE2
    __m128d v;

    static Double2 broadcast (double x) noexcept     { return { _mm_set1_pd (x) }; }
    static Double2 lanes (double a, double b) noexcept { return { _mm_setr_pd (a, b) }; }
    double lane0() const noexcept                    { return _mm_cvtsd_f64 (v); }
    double lane1() const noexcept                    { return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); }

    friend Double2 operator+ (Double2 a, Double2 b) noexcept { return { _mm_add_pd (a.v, b.v) }; }
    friend Double2 operator- (Double2 a, Double2 b) noexcept { return { _mm_sub_pd (a.v, b.v) }; }
    friend Double2 operator* (Double2 a, Double2 b) noexcept { return { _mm_mul_pd (a.v, b.v) }; }

    // Lanes where a > b (false for NaN) take x, the others y.
    friend Double2 selectGreater (Double2 a, Double2 b, Double2 x, Double2 y) noexcept
    {
        const __m128d m = _mm_cmpgt_pd (a.v, b.v);
        return { _mm_or_pd (_mm_and_pd (m, x.v), _mm_andnot_pd (m, y.v)) };
    }
    // True when every lane is in [lo, hi) (false for NaN).
    friend bool allInRange (Double2 x, double lo, double hi) noexcept
    {
        const __m128d in = _mm_and_pd (_mm_cmpge_pd (x.v, _mm_set1_pd (lo)), _mm_cmplt_pd (x.v, _mm_set1_pd (hi)));
        return _mm_movemask_pd (in) == 3;
    }
#else
    double v[2];

    static Double2 broadcast (double x) noexcept     { return { { x, x } }; }
    static Double2 lanes (double a, double b) noexcept { return { { a, b } }; }
    double lane0() const noexcept                    { return v[0]; }
    double lane1() const noexcept                    { return v[1]; }

    friend Double2 operator+ (Double2 a, Double2 b) noexcept { return { { a.v[0] + b.v[0], a.v[1] + b.v[1] } }; }
    friend Double2 operator- (Double2 a, Double2 b) noexcept { return { { a.v[0] - b.v[0], a.v[1] - b.v[1] } }; }
    friend Double2 operator* (Double2 a, Double2 b) noexcept { return { { a.v[0] * b.v[0], a.v[1] * b.v[1] } }; }
    friend Double2 selectGreater (Double2 a, Double2 b, Double2 x, Double2 y) noexcept
    {
        return { { a.v[0] > b.v[0] ? x.v[0] : y.v[0], a.v[1] > b.v[1] ? x.v[1] : y.v[1] } };
    }
    friend bool allInRange (Double2 x, double lo, double hi) noexcept
    {
        return x.v[0] >= lo && x.v[0] < hi && x.v[1] >= lo && x.v[1] < hi;
    }
#endif
};

#if TALVEX_VECMATH_SSE2
// Four doubles rounded to floats (as static_cast<float> rounds each).
inline Float4 narrow (Double2 low, Double2 high) noexcept { return { _mm_movelh_ps (_mm_cvtpd_ps (low.v), _mm_cvtpd_ps (high.v)) }; }
inline void widen (Float4 x, Double2& low, Double2& high) noexcept
{
    low = { _mm_cvtps_pd (x.v) };
    high = { _mm_cvtps_pd (_mm_movehl_ps (x.v, x.v)) };
}
// Each lane truncated toward zero, as static_cast<int> does; |x| must be below 2^31.
inline void truncate (Float4 x, int* out) noexcept { _mm_storeu_si128 (reinterpret_cast<__m128i*> (out), _mm_cvttps_epi32 (x.v)); }
inline Float4 truncated (Float4 x) noexcept { return { _mm_cvtepi32_ps (_mm_cvttps_epi32 (x.v)) }; }
// True when every lane is in [lo, hi) (false for NaN).
inline bool allInRange (Float4 x, float lo, float hi) noexcept
{
    const __m128 in = _mm_and_ps (_mm_cmpge_ps (x.v, _mm_set1_ps (lo)), _mm_cmplt_ps (x.v, _mm_set1_ps (hi)));
    return _mm_movemask_ps (in) == 15;
}
// The sum of the four lanes.
inline float sum (Float4 x) noexcept
{
    const __m128 pairs = _mm_add_ps (x.v, _mm_movehl_ps (x.v, x.v));
    return _mm_cvtss_f32 (_mm_add_ss (pairs, _mm_shuffle_ps (pairs, pairs, 1)));
}
#else
inline Float4 narrow (Double2 low, Double2 high) noexcept
{
    return Float4::lanes ((float) low.v[0], (float) low.v[1], (float) high.v[0], (float) high.v[1]);
}
inline void widen (Float4 x, Double2& low, Double2& high) noexcept
{
    low = Double2::lanes (x.v[0], x.v[1]);
    high = Double2::lanes (x.v[2], x.v[3]);
}
inline void truncate (Float4 x, int* out) noexcept
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<int> (x.v[i]);
}
inline Float4 truncated (Float4 x) noexcept
{
    Float4 r;
    for (int i = 0; i < 4; ++i)
        r.v[i] = static_cast<float> (static_cast<int> (x.v[i]));
    return r;
}
inline bool allInRange (Float4 x, float lo, float hi) noexcept
{
    for (int i = 0; i < 4; ++i)
        if (! (x.v[i] >= lo && x.v[i] < hi))
            return false;
    return true;
}
inline float sum (Float4 x) noexcept { return (x.v[0] + x.v[2]) + (x.v[1] + x.v[3]); }
#endif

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
} // namespace vecmath

#pragma once

#include "EngineMath.h"

#include <algorithm>
#include <cmath>

// Four-lane single-precision and two-lane double-precision arithmetic for the
// engine's hot paths: SSE2 on x86-64, the same steps lane by lane elsewhere.
// TALVEX_VECMATH_SCALAR forces the lane-by-lane fallback (built and tested
// on x86-64 too, for the platforms without SSE2).
#if ! defined(TALVEX_VECMATH_SCALAR) && (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
 #include <emmintrin.h>
 #define TALVEX_VECMATH_SSE2 1
#else
 #define TALVEX_VECMATH_SSE2 0
#endif

// The two forms have their own names, so objects built with either can share a program.
#if TALVEX_VECMATH_SSE2
 #define TALVEX_VECMATH_FORM sse2
#else
 #define TALVEX_VECMATH_FORM scalar
#endif

namespace vecmath
{
inline namespace TALVEX_VECMATH_FORM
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
    Float4 withLane0 (float x) const noexcept        { return { _mm_move_ss (v, _mm_set_ss (x)) }; }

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
    Float4 withLane0 (float x) const noexcept        { return { { x, v[1], v[2], v[3] } }; }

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
} // namespace sse2 / scalar
} // namespace vecmath

#pragma once

// Constants and small helpers shared by the engine's blocks.

// For the few small steps the engine's per-sample loop must have inlined.
#if defined(_MSC_VER)
 #define TALVEX_ALWAYS_INLINE __forceinline
#else
 #define TALVEX_ALWAYS_INLINE inline __attribute__ ((always_inline))
#endif

namespace enginemath
{
constexpr double twoPi = 6.283185307179586;
constexpr float twoPiF = 6.2831855f;
constexpr float piF = 3.1415927f;

// x limited to lo .. hi; the lower bound is tested first, so NaN lands on lo.
TALVEX_ALWAYS_INLINE float clampSafe (float x, float lo, float hi) noexcept
{
    x = (x >= lo) ? x : lo;
    return (x <= hi) ? x : hi;
}
} // namespace enginemath

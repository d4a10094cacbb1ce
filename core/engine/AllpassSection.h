#pragma once

// One first-order all-pass section: y = x1 - a*x + a*y1.
struct AllpassSection
{
    float x1 = 0.0f;
    float y1 = 0.0f;

    inline float process (float x, float a) noexcept
    {
        const float y = x1 - a * x + a * y1;
        x1 = x;
        y1 = y;
        return y;
    }

    void reset() noexcept { x1 = 0.0f; y1 = 0.0f; }
};

#pragma once

#include "VectorMath.h"

#include <algorithm>
#include <cmath>

// Four-pole tanh ladder low-pass with resonance and self-modulated cutoff.
class TanhLadder
{
public:
    float processSample (float x, float cutoffHz, float resonance, double sampleRate) noexcept;
    void reset() noexcept;

    // One sample through two ladders at once (left and right), as two
    // processSample calls would give; xLeft and xRight return the outputs.
    static void processPair (TanhLadder& left, TanhLadder& right, float& xLeft, float& xRight,
                             float cutoffLeft, float cutoffRight, float resonance, double sampleRate) noexcept;

    float stage[4] {};
    float lastOutput = 0.0f;

    class Pair;
};

// Two ladders (lanes 0 and 1) through one sample in parts: begin, the four
// stages in order, finish. Each part is a stretch of one chain of dependent
// steps, so a caller with other work can place the parts among it and let the
// processor overlap the two. The state lives in the object (in registers in a
// loop) and goes back to the ladders with store.
class TanhLadder::Pair
{
public:
    Pair (const TanhLadder& a, const TanhLadder& b, float resonance, double sampleRate) noexcept
    {
        sr = static_cast<float> (sampleRate);
        // No usable rate: nothing to filter against, and the state stays clean.
        usable = sr > 1.0e-12f;
        // Each stage steps its state by 2 g tanh (in - s), which overshoots
        // and locks up once g = tan (pi fc / rate) passes 1, at a quarter of
        // the rate: below a 22 kHz host rate that limit, not 21 kHz, applies.
        fmax = std::min (sr * 0.24f, 21000.0f);
        setResonance (resonance);
        for (int k = 0; k < 4; ++k)
            s[k] = vecmath::Float4::lanes (a.stage[k], b.stage[k], 0.0f, 0.0f);
        last = vecmath::Float4::lanes (a.lastOutput, b.lastOutput, 0.0f, 0.0f);
    }

    void setResonance (float resonance) noexcept { r = (resonance >= 0.0f) ? std::min (resonance, 4.0f) : 0.0f; }

    void store (TanhLadder& a, TanhLadder& b) const noexcept
    {
        for (int k = 0; k < 4; ++k)
        {
            a.stage[k] = s[k].lane0();
            b.stage[k] = s[k].lane1();
        }
        a.lastOutput = last.lane0();
        b.lastOutput = last.lane1();
    }

    TALVEX_ALWAYS_INLINE void begin (float xa, float xb, float cutoffA, float cutoffB) noexcept
    {
        if (! usable)
            return;

        // The previous output pushes the cutoff; what does not wait for it is
        // formed first.
        const auto base = [this] (float cutoff) noexcept { return std::min (fmax, std::isfinite (cutoff) ? cutoff : 21000.0f); };
        const float fa = base (cutoffA), fb = base (cutoffB);
        const auto f0 = vecmath::Float4::lanes (fa, fb, 0.0f, 0.0f);
        const auto span = vecmath::Float4::lanes (std::min (fa * 0.75f, 600.0f), std::min (fb * 0.75f, 600.0f), 0.0f, 0.0f);
        // Below 20 Hz the floor, else at most fmax (which is lower at absurd rates).
        const auto floorHz = vecmath::Float4::broadcast (20.0f);
        const auto pushed = (r * last) * span + f0;
        const auto fc = selectGreater (floorHz, pushed, floorHz, min (pushed, vecmath::Float4::broadcast (fmax)));

        const auto x = vecmath::Float4::lanes (std::isfinite (xa) ? xa : 0.0f, std::isfinite (xb) ? xb : 0.0f, 0.0f, 0.0f);

        // g = tan (pi fc / rate) = n / q, and G = g / (g + 1) = n / (n + q): one
        // division less on the way from the previous output to this one.
        vecmath::Float4 n, q;
        vecmath::tanQuotient (fc * (enginemath::piF / sr), n, q);
        g = n / q;
        const vecmath::Float4 G = n / (n + q);

        const vecmath::Float4 G2 = G * G;
        const vecmath::Float4 G3 = G2 * G;
        const vecmath::Float4 G4 = G3 * G;
        const vecmath::Float4 v = vecmath::tanh4 (((G3 * s[0] + G2 * s[1]) + G * s[2]) + s[3]);

        // in = ((r / 2 + 1) x - r v) / (r G^4 + 1). What does not wait for v, and
        // each stage's distance to the next, are formed beside the chain of
        // dependent steps, which then carries only what must wait.
        const vecmath::Float4 feedbackScale = vecmath::Float4::broadcast (1.0f) / (r * G4 + 1.0f);
        const vecmath::Float4 drive = (r * 0.5f + 1.0f) * x * feedbackScale;
        const vecmath::Float4 feedback = r * feedbackScale;

        in = drive - v * feedback;
        gap = in - s[0];
    }

    template <int k>
    TALVEX_ALWAYS_INLINE void stage() noexcept
    {
        if (! usable)
            return;
        const vecmath::Float4 d = vecmath::tanh4 (gap) * g;
        const vecmath::Float4 out = s[k] + d;
        if constexpr (k < 3)
            gap = d + (s[k] - s[k + 1]);
        s[k] = out + d;
        in = out;
    }

    TALVEX_ALWAYS_INLINE void finish (float& ya, float& yb) noexcept
    {
        if (! usable)
        {
            ya = 0.0f;
            yb = 0.0f;
            return;
        }
        const float a = in.lane0(), b = in.lane1();
        ya = std::isfinite (a) ? a : 0.0f;
        yb = std::isfinite (b) ? b : 0.0f;
        last = vecmath::Float4::lanes (ya, yb, 0.0f, 0.0f);
    }

    // The largest stage value of either ladder: how much the state still holds.
    TALVEX_ALWAYS_INLINE float peakState() const noexcept
    {
        float peak = 0.0f;
        for (const auto& x : s)
            peak = std::max ({ peak, std::abs (x.lane0()), std::abs (x.lane1()) });
        return peak;
    }

    TALVEX_ALWAYS_INLINE void process (float& xa, float& xb, float cutoffA, float cutoffB) noexcept
    {
        begin (xa, xb, cutoffA, cutoffB);
        stage<0>();
        stage<1>();
        stage<2>();
        stage<3>();
        finish (xa, xb);
    }

private:
    vecmath::Float4 s[4], last, in, gap, g;
    float sr = 0.0f, fmax = 0.0f, r = 0.0f;
    bool usable = false;
};

inline void TanhLadder::processPair (TanhLadder& a, TanhLadder& b, float& xa, float& xb,
                                     float cutoffA, float cutoffB, float resonance, double sampleRate) noexcept
{
    Pair pair (a, b, resonance, sampleRate);
    pair.process (xa, xb, cutoffA, cutoffB);
    pair.store (a, b);
}

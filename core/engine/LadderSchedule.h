#pragma once

#include "TanhLadder.h"

// The two output ladders inside the render loop. Each sample's ladder step is
// one long chain of dependent steps; it runs one sample late, its parts
// (begin, four stages, finish) placed at fixed points of the next sample's
// work, so the processor overlaps the two. This adds no latency: the output
// of sample i is written while sample i + 1 is worked out.
//
// Where the parts go: with phase modulation the next sample's oscillator
// reads wait for this output, so all of it runs before the reads; without,
// it spreads to the end of the sample. What keeps it correct: nothing
// between a step's begin and its finish reads that step's output, and every
// point reached with a step pending advances it at most once.
//
// Everything here is inlined: one call out of line would make the compiler
// keep the ladders' state in memory, which lengthens the chain (about 8 %
// on a phase-modulated patch).
template <bool phaseModulated>
class LadderSchedule
{
public:
    // The points of a sounding sample's work, in their order.
    enum class Point
    {
        sampleStart,      // begin
        voiceSounding,    // after the rest check
        stereoLfo,        // after the stereo LFO
        overloadAmounts,  // after the overload amounts
        frequencies,      // after the partials' frequencies
        reads,            // after the oscillator reads
        advance,          // after the oscillators' advance
        body              // after the body saturator
    };

    LadderSchedule (const TanhLadder& leftLadder, const TanhLadder& rightLadder, float resonance, double sampleRate,
                    float lastCutoffLeft, float lastCutoffRight) noexcept
        : pair (leftLadder, rightLadder, resonance, sampleRate), cutLeft (lastCutoffLeft), cutRight (lastCutoffRight)
    {
    }

    // The pending step's part at point p of sample i (its output is sample i - 1's).
    // A finished step's output goes to output (index, left, right).
    template <Point p, class Output>
    TALVEX_ALWAYS_INLINE void at (int i, Output&& output) noexcept
    {
        constexpr int part = partAt (p);
        if constexpr (part != none)
        {
            if (! pending)
                return;
            if constexpr (part == begin)
                beginPending();
            else if constexpr (part == finish)
                finishPending (i - 1, output);
            else
                pair.template stage<part>();
        }
    }

    // Sample i's input to the ladders, to be filtered during sample i + 1.
    TALVEX_ALWAYS_INLINE void push (float xLeft, float xRight, float cutoffLeft, float cutoffRight) noexcept
    {
        inLeft = xLeft;
        inRight = xRight;
        cutLeft = cutoffLeft;
        cutRight = cutoffRight;
        pending = true;
    }

    // At a sample with the voice at rest: the begun step of sample i - 1 runs to its end.
    template <class Output>
    TALVEX_ALWAYS_INLINE void completeAtRest (int i, Output&& output) noexcept
    {
        if (pending)
            completeBegun (i - 1, output);
    }

    // The resonance of the samples pushed from now on (while it ramps).
    TALVEX_ALWAYS_INLINE void setResonance (float r) noexcept
    {
        nextResonance = r;
        resonanceMoved = true;
    }

    // The cutoff the lower of the two ladders last had.
    float lowestCutoff() const noexcept { return std::min (cutLeft, cutRight); }

    // The largest stage value of either ladder: how much the state still holds.
    TALVEX_ALWAYS_INLINE float peakState() const noexcept { return pair.peakState(); }

    // Silence through the ladders at their last cutoffs (the ring after a note).
    TALVEX_ALWAYS_INLINE void ringOut (float& yLeft, float& yRight) noexcept
    {
        yLeft = yRight = 0.0f;
        applyResonance();
        pair.process (yLeft, yRight, cutLeft, cutRight);
    }

    // After the last sample: the step still pending, then the state back to
    // the ladders, and the cutoffs they last used.
    template <class Output>
    TALVEX_ALWAYS_INLINE void end (int numSamples, Output&& output, TanhLadder& ladderLeft, TanhLadder& ladderRight,
                                   float& lastCutoffLeft, float& lastCutoffRight) noexcept
    {
        if (pending)
        {
            beginPending();
            completeBegun (numSamples - 1, output);
        }
        pair.store (ladderLeft, ladderRight);
        lastCutoffLeft = cutLeft;
        lastCutoffRight = cutRight;
    }

private:
    static constexpr int none = -1, begin = -2, finish = 3;

    // The part run at each point, in the points' order: begin, stage k (0-2),
    // finish (stage 3 and the output) or none.
    static constexpr int partAt (Point p) noexcept
    {
        constexpr int modulated[] { begin, 0, 1, 2, finish, none, none, none };
        constexpr int plain[] { begin, none, none, none, 0, 1, 2, finish };
        return phaseModulated ? modulated[(int) p] : plain[(int) p];
    }

    TALVEX_ALWAYS_INLINE void applyResonance() noexcept
    {
        if (resonanceMoved)
        {
            pair.setResonance (nextResonance);
            resonanceMoved = false;
        }
    }

    TALVEX_ALWAYS_INLINE void beginPending() noexcept
    {
        applyResonance();
        pair.begin (inLeft, inRight, cutLeft, cutRight);
    }

    template <class Output>
    TALVEX_ALWAYS_INLINE void finishPending (int index, Output& output) noexcept
    {
        pair.template stage<3>();
        float yLeft, yRight;
        pair.finish (yLeft, yRight);
        output (index, yLeft, yRight);
        pending = false;
    }

    // Every stage, from a step only begun.
    template <class Output>
    TALVEX_ALWAYS_INLINE void completeBegun (int index, Output& output) noexcept
    {
        pair.template stage<0>();
        pair.template stage<1>();
        pair.template stage<2>();
        finishPending (index, output);
    }

    TanhLadder::Pair pair;
    bool pending = false, resonanceMoved = false;
    float nextResonance = 0.0f;
    float inLeft = 0.0f, inRight = 0.0f, cutLeft, cutRight;
};

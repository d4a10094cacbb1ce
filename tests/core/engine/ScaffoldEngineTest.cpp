/*
 * Exercises a monophonic synthesis engine through its public setters, note events and render
 * calls, and reads its internal state through the EngineAccess helper. Each test builds a fresh
 * engine, usually with makeEngine and applyDefaults. It then drives notes and parameter changes
 * and renders in blocks or single samples. Finally it checks smoother ramps, key-stack contents,
 * envelope timing and the exact output samples. fixPhases replaces the random oscillator start
 * phases with fixed ones so that outputs and phase comparisons repeat from run to run. Helpers
 * that render discard or collect the output; only renderBlock prefills its buffers so that
 * untouched samples show up.
 */
#include <gtest/gtest.h>

#include "core/engine/ScaffoldEngine.h"
#include "ScaffoldEngineTestAccess.h"

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace
{
// Quiet NaN fed to setters and pure functions to check that each maps it to a fixed bound instead
// of letting it propagate.
constexpr float nanF = std::numeric_limits<float>::quiet_NaN();

// Ramp length of a smoother in steps, without disturbing the original.
int rampSteps (EngineSmoother s)
{
    // Works on a by-value copy, so the engine's smoother keeps its state. Moving the target by 1
    // makes a smoother already at rest start a ramp, and the count of getNextValue calls until
    // isSmoothing turns false is the ramp length in samples. For example, 441 steps at 44100 Hz is
    // 0.01 s. The ten-million cap ends the loop if a smoother never settles.
    s.setTargetValue (s.getTargetValue() + 1.0f);
    int n = 0;
    while (s.isSmoothing() && n < 10000000)
    {
        s.getNextValue();
        ++n;
    }
    return n;
}

// Returns a heap engine already prepared at the given sample rate; tests that must set parameters
// before prepare build the engine by hand instead.
std::unique_ptr<ScaffoldEngine> makeEngine (double rate)
{
    auto e = std::make_unique<ScaffoldEngine>();
    e->prepare (rate);
    return e;
}

// The processor's parameter defaults, pushed once as a block would.
void applyDefaults (ScaffoldEngine& e)
{
    e.setDepth (0.2f);
    e.setGirth (0.0f);
    e.setHarmony (0.0f);
    e.setHarmonyQuantize (false);
    e.setCutoff (20000.0f);
    // Envelope arguments run attack, decay, sustain, release, as the ampParams checks in
    // SettersClampIncludingNaN confirm.
    e.setAmpEnvelope (0.1f, 0.3f, 0.8f, 0.5f);
    e.setFilterEnvelope (0.1f, 0.3f, 0.7f, 0.5f);
    e.setEgrAmount (0.0f);
    e.setEnvWarp (0.0f);
    e.setGlideTime (0.05f);
    e.setKeyTracking (0.0f);
    e.setTilt (0.0f);
    e.setInversion (0);
    e.setOverload (0.0f);
    e.setResonance (1.0f);
}

// Phase 0.1 * i for oscillator i replaces the random start phases a note-on draws. This makes
// renders deterministic and lets the legato tests expect 0.2 or 0.3 exactly.
void fixPhases (ScaffoldEngine& e)
{
    for (int i = 0; i < ScaffoldEngine::numPartials; ++i)
        EngineAccess::oscillators (e)[i].setPhase (0.1 * i);
}

// One rendered stereo block, one vector per channel of equal length.
struct Block
{
    std::vector<float> left, right;
};

// Both channels start filled with 1.0, so any sample that render leaves unwritten reads as
// non-zero in allZero.
Block renderBlock (ScaffoldEngine& e, int n)
{
    Block b { std::vector<float> ((size_t) n, 1.0f), std::vector<float> ((size_t) n, 1.0f) };
    e.render (b.left.data(), b.right.data(), n);
    return b;
}

// Exact comparison with 0.0f, so a denormal or tiny residue counts as sound; it reads the right
// channel with the left's indices and relies on equal sizes.
bool allZero (const Block& b)
{
    for (size_t i = 0; i < b.left.size(); ++i)
        if (b.left[i] != 0.0f || b.right[i] != 0.0f)
            return false;
    return true;
}

// Renders one sample at a time until the amplitude envelope is idle; returns the count.
int samplesUntilIdle (ScaffoldEngine& e, int limit)
{
    float l, r;
    int n = 0;
    // The limit bounds the loop if the envelope never goes idle; the caller compares the returned
    // count against an expected time.
    while (EngineAccess::ampEnvelope (e).isActive() && n < limit)
    {
        e.render (&l, &r, 1);
        ++n;
    }
    return n;
}

// Allocates at least one sample per channel, so the pointers passed to render point at storage
// even when n is 0; the output is discarded.
void renderSamples (ScaffoldEngine& e, int n)
{
    std::vector<float> l ((size_t) juce::jmax (n, 1)), r ((size_t) juce::jmax (n, 1));
    e.render (l.data(), r.data(), n);
}
} // namespace

//==============================================================================
TEST (ScaffoldEngine, ConstructedState)
{
    // Values before any prepare: 44100 Hz, a declick of 44.1 samples (1 ms at that rate), and a
    // stored glide time of 0.05 s while the applied one is 0.003 s until prepare.
    auto e = std::make_unique<ScaffoldEngine>();
    EXPECT_EQ (EngineAccess::sampleRate (*e), 44100.0);
    EXPECT_FLOAT_EQ (EngineAccess::declickSamples (*e), 44.1f);
    EXPECT_EQ (EngineAccess::maxCutoff (*e), 21000.0f);
    EXPECT_EQ (EngineAccess::glideTime (*e), 0.05f);
    EXPECT_EQ (EngineAccess::appliedGlideTime (*e), 0.003f);
    EXPECT_EQ (EngineAccess::resonance (*e), 1.0f);
    EXPECT_EQ (EngineAccess::ampParams (*e).sustain, 0.8f);
    EXPECT_EQ (EngineAccess::filterParams (*e).sustain, 0.7f);
    EXPECT_EQ (EngineAccess::noteCount (*e), 0);
    EXPECT_FALSE (EngineAccess::ampEnvelope (*e).isActive());
    // All seven partials start with ratio and harmonic both equal to their 1-based index.
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ (EngineAccess::partialRatio (*e)[i], (float) (i + 1));
        EXPECT_EQ (EngineAccess::partialHarmonic (*e)[i], (float) (i + 1));
    }
}

// Expected rate-dependent results of prepare. ramp10, ramp15 and ramp20 are smoother ramp lengths
// in samples, glide is the glide ramp, and delays are per-partial delay lengths.
struct PrepareCase
{
    double rate;
    int ramp10, ramp15, ramp20, glide;
    float declick, maxCutoff;
    int delays[7];
};

TEST (ScaffoldEngine, PrepareSetsRateDependentValues)
{
    // Ramp columns scale with the rate: 441, 882 and 2205 samples at 44100 Hz are 0.01, 0.02 and
    // 0.05 s, and 661 truncates 0.015 s (661.5). The cutoff ceiling is below 21000 only at 44100
    // Hz.
    const PrepareCase cases[] = {
        { 44100.0, 441, 661, 882, 2205, 44.1f, 20947.5f, { 0, 92, 194, 299, 410, 524, 639 } },
        { 176400.0, 1764, 2646, 3528, 8820, 176.4f, 21000.0f, { 0, 370, 776, 1199, 1640, 2099, 2557 } },
        { 192000.0, 1920, 2880, 3840, 9600, 192.0f, 21000.0f, { 0, 403, 844, 1305, 1785, 2284, 2783 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        auto e = makeEngine (c.rate);

        // Cutoff ramps in ramp10, velocity in ramp15, and the five macro smoothers in ramp20; the
        // glide ramp takes the default 0.05 s glide time.
        EXPECT_EQ (rampSteps (EngineAccess::cutoffSmoothed (*e)), c.ramp10);
        EXPECT_EQ (rampSteps (EngineAccess::velocitySmoothed (*e)), c.ramp15);
        EXPECT_EQ (rampSteps (EngineAccess::depthSmoothed (*e)), c.ramp20);
        EXPECT_EQ (rampSteps (EngineAccess::girthSmoothed (*e)), c.ramp20);
        EXPECT_EQ (rampSteps (EngineAccess::overloadSmoothed (*e)), c.ramp20);
        EXPECT_EQ (rampSteps (EngineAccess::tiltSmoothed (*e)), c.ramp20);
        EXPECT_EQ (rampSteps (EngineAccess::inversionSmoothed (*e)), c.ramp20);
        EXPECT_EQ (rampSteps (EngineAccess::glideFrequency (*e)), c.glide);
        EXPECT_FLOAT_EQ (EngineAccess::declickSamples (*e), c.declick);
        EXPECT_EQ (EngineAccess::maxCutoff (*e), c.maxCutoff);
        // The stereo LFO increment is a fixed constant divided by the sample rate, so its speed in
        // Hz stays the same at every rate.
        EXPECT_EQ (EngineAccess::stereoLfoIncrement (*e), 0.31415927f / (float) c.rate);
        EXPECT_EQ (EngineAccess::cutoffSmoothed (*e).getCurrentValue(), 20000.0f);
        EXPECT_EQ (EngineAccess::glideFrequency (*e).getCurrentValue(), 0.0f);
        EXPECT_EQ (EngineAccess::appliedGlideTime (*e), 0.05f);

        for (int i = 0; i < 7; ++i)
        {
            const auto& p = EngineAccess::partials (*e)[i];
            // Partial 0 gets no delay, and the lengths grow with the partial index and scale with
            // the rate.
            EXPECT_EQ (p.delayLength, c.delays[i]) << "partial " << i;
            EXPECT_EQ (rampSteps (p.level), c.ramp10);
            EXPECT_EQ (rampSteps (p.gainRight), c.ramp10);
            EXPECT_EQ (p.level.getCurrentValue(), 0.0f);
            EXPECT_FALSE (p.gainLeft.isSmoothing());
            EXPECT_FALSE (p.gainRight.isSmoothing());
            EXPECT_EQ (p.delayWritePos, 0);
            // Drift phases are spread evenly, partial i starting at i / 7.
            EXPECT_EQ (EngineAccess::driftPhase (*e)[i], (float) i / 7.0f);
        }
    }
}

// A glide time set between blocks is stored at once but reaches the glide ramp only at the next
// render call, even one of 0 samples.
TEST (ScaffoldEngine, GlideRampFollowsGlideTimeAtBlockStart)
{
    auto e = makeEngine (176400.0);
    e->setGlideTime (0.0f);
    EXPECT_EQ (rampSteps (EngineAccess::glideFrequency (*e)), 8820); // only stored until render
    // A zero-length render is enough to apply the stored glide time.
    renderSamples (*e, 0);
    EXPECT_EQ (EngineAccess::appliedGlideTime (*e), 0.003f);
    // The stored time 0 is applied as 0.003 s, and 0.003 * 176400 = 529.2 truncates to 529
    // samples.
    EXPECT_EQ (rampSteps (EngineAccess::glideFrequency (*e)), 529);

    // A change during a glide ends it at its target.
    e->setGlideTime (0.5f);
    renderSamples (*e, 0);
    e->noteOn (60, 1.0f);
    e->noteOn (72, 1.0f);
    ASSERT_TRUE (EngineAccess::glideFrequency (*e).isSmoothing());
    // The second note started a glide; the new time applied at the next block start ends it, so
    // after 16 samples the glide is at the note-72 pitch instead of moving toward it.
    e->setGlideTime (1.0f);
    renderSamples (*e, 16);
    EXPECT_FALSE (EngineAccess::glideFrequency (*e).isSmoothing());
    EXPECT_FLOAT_EQ (EngineAccess::glideFrequency (*e).getCurrentValue(), e->noteToFrequency (72));
}

TEST (ScaffoldEngine, NoteToFrequency)
{
    // Equal-temperament pitches around note 69 = 440 Hz. Results are clamped to 8 Hz below and
    // 20000 Hz above, as the -100 and 1000 cases show, while note 0 (8.1758 Hz) stays above the
    // floor.
    const struct { int note; float hz; } cases[] = {
        { 69, 440.0f }, { 60, 261.6255f }, { 21, 27.5f }, { 0, 8.1758f }, { 127, 12543.855f },
        { -100, 8.0f }, { 1000, 20000.0f }, { 81, 880.0f },
    };
    auto e = makeEngine (44100.0);
    for (const auto& c : cases)
        EXPECT_NEAR (e->noteToFrequency (c.note), c.hz, c.hz * 2e-6f) << c.note;
    // Tolerance is relative, 2 parts per million of each expected frequency; the reference note
    // itself must come out exact.
    EXPECT_EQ (e->noteToFrequency (69), 440.0f);
}

TEST (ScaffoldEngine, SettersClampIncludingNaN)
{
    auto e = makeEngine (44100.0);

    // Each row is one input fed to every setter, with the clamped result per family. depth covers
    // the [0,1] setters, cutoff is [20,21000], res is [0,4], egr covers the [-1,1] setters and
    // glide is [0,2]. NaN gives each family's lower bound and infinity its upper.
    const struct { float in, depth, cutoff, res, egr, glide; } cases[] = {
        { -5.0f, 0.0f, 20.0f, 0.0f, -1.0f, 0.0f },
        { 0.5f, 0.5f, 20.0f, 0.5f, 0.5f, 0.5f },
        { 5.0f, 1.0f, 20.0f, 4.0f, 1.0f, 2.0f },
        { 3.0f, 1.0f, 20.0f, 3.0f, 1.0f, 2.0f },
        { 30000.0f, 1.0f, 21000.0f, 4.0f, 1.0f, 2.0f },
        { 1000.0f, 1.0f, 1000.0f, 4.0f, 1.0f, 2.0f },
        { nanF, 0.0f, 20.0f, 0.0f, -1.0f, 0.0f },
        { std::numeric_limits<float>::infinity(), 1.0f, 21000.0f, 4.0f, 1.0f, 2.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.in);
        e->setDepth (c.in);
        e->setGirth (c.in);
        e->setHarmony (c.in);
        e->setCutoff (c.in);
        e->setResonance (c.in);
        e->setEgrAmount (c.in);
        e->setEnvWarp (c.in);
        e->setGlideTime (c.in);
        e->setKeyTracking (c.in);
        e->setTilt (c.in);
        e->setOverload (c.in);

        // The macro setters update the plain value and the smoother target together, so a single
        // setter call is enough to be seen by both.
        EXPECT_EQ (EngineAccess::depth (*e), c.depth);
        EXPECT_EQ (EngineAccess::depthSmoothed (*e).getTargetValue(), c.depth);
        EXPECT_EQ (EngineAccess::girth (*e), c.depth);
        EXPECT_EQ (EngineAccess::girthSmoothed (*e).getTargetValue(), c.depth);
        EXPECT_EQ (EngineAccess::harmony (*e), c.depth);
        EXPECT_EQ (EngineAccess::keyTracking (*e), c.depth);
        EXPECT_EQ (EngineAccess::overload (*e), c.depth);
        EXPECT_EQ (EngineAccess::overloadSmoothed (*e).getTargetValue(), c.depth);
        EXPECT_EQ (EngineAccess::cutoffSmoothed (*e).getTargetValue(), c.cutoff);
        EXPECT_EQ (EngineAccess::resonance (*e), c.res);
        EXPECT_EQ (EngineAccess::egrAmount (*e), c.egr);
        EXPECT_EQ (EngineAccess::envWarp (*e), c.egr);
        EXPECT_EQ (EngineAccess::tiltSmoothed (*e).getTargetValue(), c.egr);
        EXPECT_EQ (EngineAccess::glideTime (*e), c.glide);
    }

    // Inversion is an integer row clamped to 0..5 and written to its smoother target as a float.
    e->setInversion (-1);
    EXPECT_EQ (EngineAccess::inversionSmoothed (*e).getTargetValue(), 0.0f);
    e->setInversion (7);
    EXPECT_EQ (EngineAccess::inversionSmoothed (*e).getTargetValue(), 5.0f);
    e->setInversion (3);
    EXPECT_EQ (EngineAccess::inversionSmoothed (*e).getTargetValue(), 3.0f);

    // Envelope times have a floor of 0.001 s and sustain is clamped to [0,1]; ampAttack mirrors
    // the amp attack after clamping.
    e->setAmpEnvelope (0.0f, 0.0f, 1.5f, 0.0f);
    EXPECT_EQ (EngineAccess::ampParams (*e).attack, 0.001f);
    EXPECT_EQ (EngineAccess::ampParams (*e).decay, 0.001f);
    EXPECT_EQ (EngineAccess::ampParams (*e).sustain, 1.0f);
    EXPECT_EQ (EngineAccess::ampParams (*e).release, 0.001f);
    EXPECT_EQ (EngineAccess::ampAttack (*e), 0.001f);

    // NaN times fall to the 0.001 s floor and a NaN sustain to 0.
    e->setAmpEnvelope (nanF, nanF, nanF, nanF);
    EXPECT_EQ (EngineAccess::ampParams (*e).attack, 0.001f);
    EXPECT_EQ (EngineAccess::ampParams (*e).decay, 0.001f);
    EXPECT_EQ (EngineAccess::ampParams (*e).sustain, 0.0f);
    EXPECT_EQ (EngineAccess::ampParams (*e).release, 0.001f);
    EXPECT_EQ (EngineAccess::ampAttack (*e), 0.001f);

    e->setAmpEnvelope (7.0f, 8.0f, -1.0f, 20.0f); // no upper bound on times
    EXPECT_EQ (EngineAccess::ampParams (*e).attack, 7.0f);
    EXPECT_EQ (EngineAccess::ampParams (*e).decay, 8.0f);
    EXPECT_EQ (EngineAccess::ampParams (*e).sustain, 0.0f);
    EXPECT_EQ (EngineAccess::ampParams (*e).release, 20.0f);

    // The filter setter clamps the same way, release -3 included, but leaves ampAttack at the amp
    // envelope's 7 s.
    e->setFilterEnvelope (0.0f, nanF, 2.0f, -3.0f);
    EXPECT_EQ (EngineAccess::filterParams (*e).attack, 0.001f);
    EXPECT_EQ (EngineAccess::filterParams (*e).decay, 0.001f);
    EXPECT_EQ (EngineAccess::filterParams (*e).sustain, 1.0f);
    EXPECT_EQ (EngineAccess::filterParams (*e).release, 0.001f);
    EXPECT_EQ (EngineAccess::ampAttack (*e), 7.0f); // the filter setter leaves the amp attack alone
}

TEST (ScaffoldEngine, SnapHarmony)
{
    // snapHarmony rounds to the nearest entry of HarmonicScaffold::harmonySteps, clamped to [0,1].
    // For example 0.96 goes up to 1.0 and 0.12 down to 0.0833, while NaN and negative infinity
    // give 0 and infinity gives 1.
    const struct { float in, out; } cases[] = {
        { -0.3f, 0.0f }, { 1.7f, 1.0f }, { 0.12f, 0.0833f }, { 0.126f, 0.1667f },
        { 0.375f, 0.3333f }, { 0.625f, 0.5833f }, { 0.875f, 0.8333f }, { 1.0f / 12.0f, 0.0833f },
        { 0.0f, 0.0f }, { 1.0f, 1.0f }, { 0.5f, 0.5f }, { 0.96f, 1.0f },
        { nanF, 0.0f }, { std::numeric_limits<float>::infinity(), 1.0f },
        { -std::numeric_limits<float>::infinity(), 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ScaffoldEngine::snapHarmony (c.in), c.out) << c.in;

    // A midpoint between two stored steps keeps the lower one.
    for (int k = 0; k < 12; ++k)
    {
        const float lo = HarmonicScaffold::harmonySteps[k], hi = HarmonicScaffold::harmonySteps[k + 1];
        const float mid = (lo + hi) * 0.5f;
        // The float midpoint (lo + hi) * 0.5 may round off-centre, so the tie rule is tested only
        // where both distances come out exactly equal. The loop reads index k + 1 up to 12, so
        // harmonySteps has at least 13 entries.
        if (std::abs (mid - lo) == std::abs (hi - mid))
        {
            EXPECT_EQ (ScaffoldEngine::snapHarmony (mid), lo) << k;
        }
    }
}

TEST (ScaffoldEngine, QuantizedHarmonyReachesScaffold)
{
    // With quantize on, harmony 0.3 is snapped before it reaches the scaffold, and the ratios are
    // applied without any render call.
    auto e = makeEngine (44100.0);
    e->setDepth (1.0f);
    e->setHarmony (0.3f);
    e->setHarmonyQuantize (true);
    // Reference scaffold for depth 1 and the snapped harmony 0.3333; the engine's ratios and
    // partial 1's level target must match it exactly.
    const auto expected = EngineAccess::scaffold (*e).computeScaffold (1.0f, 0.0f, 0.3333f, 0);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (EngineAccess::partialRatio (*e)[i], expected.ratio[i]);
    EXPECT_EQ (EngineAccess::partials (*e)[1].level.getTargetValue(), expected.level[1]);
}

TEST (ScaffoldEngine, TiltWeightsAndFold)
{
    // Each row holds a tilt and the weights for partials 1 to 7. The 0.5 row is midway between 1
    // and the tilt-1 row (0.55 = (1 + 0.1) / 2). The -1 row falls geometrically, 0.6839 to the
    // power k - 1, for example 0.6839² ≈ 0.4677.
    const float table[3][8] = {
        { 1.0f, 0.1f, 0.6333f, 0.8167f, 1.4253f, 1.5054f, 1.1834f, 0.5756f },
        { 0.5f, 0.55f, 0.8167f, 0.9083f, 1.2127f, 1.2527f, 1.1278f, 0.8926f },
        { -1.0f, 1.0f, 0.6839f, 0.4677f, 0.3198f, 0.2187f, 0.1496f, 0.1023f },
    };
    for (const auto& row : table)
        for (int k = 1; k <= 7; ++k)
            EXPECT_NEAR (ScaffoldEngine::tiltWeight ((float) k, row[0]), row[k], 1e-4f) << row[0] << " " << k;
    // Zero tilt leaves every partial at weight exactly 1.
    for (int k = 1; k <= 7; ++k)
        EXPECT_EQ (ScaffoldEngine::tiltWeight ((float) k, 0.0f), 1.0f);

    // fold reflects at ±1 in a triangle of period 4. 1.5 becomes 2 - 1.5 = 0.5, 3.2 becomes 3.2 -
    // 4 = -0.8 and -2.5 becomes -2 + 2.5 = 0.5, while values in [-1,1] pass unchanged.
    const struct { float in, out; } folds[] = {
        { 1.5f, 0.5f }, { 3.2f, -0.8f }, { -2.5f, 0.5f }, { 0.3f, 0.3f }, { 1.0f, 1.0f }, { -1.0f, -1.0f },
    };
    for (const auto& c : folds)
        EXPECT_NEAR (ScaffoldEngine::fold (c.in), c.out, 1e-6f) << c.in;
    // Non-finite inputs give 0, and a huge finite input still lands in [-1,1].
    EXPECT_EQ (ScaffoldEngine::fold (nanF), 0.0f);
    EXPECT_EQ (ScaffoldEngine::fold (std::numeric_limits<float>::infinity()), 0.0f);
    const float big = ScaffoldEngine::fold (1.0e30f);
    EXPECT_TRUE (big >= -1.0f && big <= 1.0f);
}

//==============================================================================
// Key stack, legato and glide.
class EngineKeys : public ::testing::Test
{
protected:
    // A new engine per call, so a test that loops can call SetUp again to start from scratch; the
    // old engine is destroyed when the pointer is replaced.
    void SetUp() override
    {
        e = makeEngine (44100.0);
        applyDefaults (*e);
    }

    // The glide target is the pitch the engine is heading for, which is the top held key in these
    // tests.
    float target() const { return EngineAccess::glideFrequency (*e).getTargetValue(); }
    float hz (int note) const { return e->noteToFrequency (note); }

    std::unique_ptr<ScaffoldEngine> e;
};

TEST_F (EngineKeys, FreshNoteStartsAtPitchAndVelocity)
{
    e->noteOn (60, 0.5f);
    EXPECT_EQ (EngineAccess::noteCount (*e), 1);
    EXPECT_EQ (EngineAccess::noteStack (*e)[0], 60);
    EXPECT_EQ (EngineAccess::glideFrequency (*e).getCurrentValue(), hz (60));
    EXPECT_FALSE (EngineAccess::glideFrequency (*e).isSmoothing());
    EXPECT_EQ (EngineAccess::velocitySmoothed (*e).getCurrentValue(), 0.5f);
    EXPECT_EQ (EngineAccess::samplesSinceNoteStart (*e), 0);
    EXPECT_TRUE (EngineAccess::ampEnvelope (*e).isActive());
    EXPECT_TRUE (EngineAccess::filterEnvelope (*e).isActive());
    // A first note draws fresh start phases for every oscillator, each in [0, pi / 10).
    for (const auto& osc : EngineAccess::oscillators (*e))
    {
        EXPECT_GE (osc.getPhase(), 0.0);
        EXPECT_LT (osc.getPhase(), juce::MathConstants<double>::pi / 10.0);
    }
}

TEST_F (EngineKeys, TwoKeysReleasedInEitherOrder)
{
    for (const bool topFirst : { true, false })
    {
        SCOPED_TRACE (topFirst);
        // Resets the fixture so each release order starts from a new engine.
        SetUp();
        e->noteOn (60, 1.0f);
        renderSamples (*e, 64);
        fixPhases (*e);
        // The second key is legato: pitch and velocity ramp to the new values instead of jumping.
        e->noteOn (64, 0.5f);
        EXPECT_EQ (EngineAccess::noteCount (*e), 2);
        EXPECT_EQ (target(), hz (64));
        EXPECT_TRUE (EngineAccess::glideFrequency (*e).isSmoothing());
        EXPECT_EQ (EngineAccess::velocitySmoothed (*e).getTargetValue(), 0.5f);
        EXPECT_TRUE (EngineAccess::velocitySmoothed (*e).isSmoothing());
        // The note-start counter keeps running through legato, 64 samples from the first note-on.
        EXPECT_EQ (EngineAccess::samplesSinceNoteStart (*e), 64);
        EXPECT_DOUBLE_EQ (EngineAccess::oscillators (*e)[3].getPhase(), 0.3); // no phase reset on legato

        renderSamples (*e, 64);
        // Releasing one of two keys falls back to the one still held, with no envelope release.
        e->noteOff (topFirst ? 64 : 60);
        EXPECT_EQ (EngineAccess::noteCount (*e), 1);
        EXPECT_EQ (EngineAccess::noteStack (*e)[0], topFirst ? 60 : 64);
        EXPECT_EQ (target(), hz (topFirst ? 60 : 64));
        EXPECT_FALSE (EngineAccess::ampReleasing (*e));

        // Only the last key up starts both envelope releases, and the glide target keeps the last
        // pitch.
        e->noteOff (topFirst ? 60 : 64);
        EXPECT_EQ (EngineAccess::noteCount (*e), 0);
        EXPECT_TRUE (EngineAccess::ampReleasing (*e));
        EXPECT_TRUE (EngineAccess::filterReleasing (*e));
        EXPECT_TRUE (EngineAccess::ampEnvelope (*e).isActive());
        EXPECT_EQ (target(), hz (topFirst ? 60 : 64)); // the pitch stays
    }
}

// A note-on during a release tail is treated as legato: the voice glides from the old pitch
// instead of restarting.
TEST_F (EngineKeys, NoteOnInReleaseTailIsLegato)
{
    e->noteOn (60, 1.0f);
    renderSamples (*e, 500);
    e->noteOff (60);
    renderSamples (*e, 500);
    ASSERT_TRUE (EngineAccess::ampEnvelope (*e).isActive());
    fixPhases (*e);

    e->noteOn (67, 1.0f);
    EXPECT_EQ (EngineAccess::noteCount (*e), 1);
    EXPECT_EQ (target(), hz (67));
    EXPECT_TRUE (EngineAccess::glideFrequency (*e).isSmoothing());
    EXPECT_NEAR (EngineAccess::glideFrequency (*e).getCurrentValue(), hz (60), 0.01f);
    // 500 samples held plus 500 in release; the counter was not reset by the new note.
    EXPECT_EQ (EngineAccess::samplesSinceNoteStart (*e), 1000);
    EXPECT_DOUBLE_EQ (EngineAccess::oscillators (*e)[2].getPhase(), 0.2);
    EXPECT_FALSE (EngineAccess::ampReleasing (*e));
}

// The key stack holds 16 keys; a 17th key is not stored.
TEST_F (EngineKeys, SeventeenthKeyIsNotStored)
{
    for (int k = 0; k < 16; ++k)
        e->noteOn (40 + k, 1.0f);
    EXPECT_EQ (EngineAccess::noteCount (*e), 16);

    // The unstored key still sets the velocity target but not the pitch, which stays at key 55,
    // the top stored one (40 + 15).
    e->noteOn (80, 0.3f);
    EXPECT_EQ (EngineAccess::noteCount (*e), 16);
    EXPECT_EQ (target(), hz (55));
    EXPECT_EQ (EngineAccess::velocitySmoothed (*e).getTargetValue(), 0.3f);

    // Its note-off finds nothing to remove, so neither the stack nor the envelopes change.
    e->noteOff (80);
    EXPECT_EQ (EngineAccess::noteCount (*e), 16);
    EXPECT_EQ (target(), hz (55));
    EXPECT_FALSE (EngineAccess::ampReleasing (*e));
}

TEST_F (EngineKeys, RepeatedKeyKeepsStackAndPitch)
{
    e->noteOn (60, 1.0f);
    e->noteOn (64, 1.0f);
    // Pressing a held key again keeps its place in the stack instead of moving it to the top, so
    // the pitch stays at 64 while the velocity target takes 0.7.
    e->noteOn (60, 0.7f);
    EXPECT_EQ (EngineAccess::noteCount (*e), 2);
    EXPECT_EQ (EngineAccess::noteStack (*e)[0], 60);
    EXPECT_EQ (EngineAccess::noteStack (*e)[1], 64);
    EXPECT_EQ (target(), hz (64));
    EXPECT_EQ (EngineAccess::velocitySmoothed (*e).getTargetValue(), 0.7f);
}

TEST_F (EngineKeys, NoteOffForKeyNotHeld)
{
    e->noteOn (60, 1.0f);
    e->noteOn (64, 1.0f);
    // A note-off for a key not in the stack leaves the stack, pitch and envelopes as they are.
    e->noteOff (50);
    EXPECT_EQ (EngineAccess::noteCount (*e), 2);
    EXPECT_EQ (target(), hz (64));
    EXPECT_FALSE (EngineAccess::ampReleasing (*e));

    e->noteOff (64);
    e->noteOff (60);
    e->noteOff (50); // nothing held: releases again, harmlessly
    EXPECT_EQ (EngineAccess::noteCount (*e), 0);
    EXPECT_TRUE (EngineAccess::ampEnvelope (*e).isActive());

    // With nothing sounding a stray note-off stays idle.
    auto idle = makeEngine (44100.0);
    // A fresh engine with no note played.
    idle->noteOff (60);
    EXPECT_FALSE (EngineAccess::ampEnvelope (*idle).isActive());
    EXPECT_FALSE (EngineAccess::ampReleasing (*idle));
}

//==============================================================================
// Render scenarios.
TEST (ScaffoldEngineRender, IdleBlockIsExactZeros)
{
    // Idle rendering at both high rates and at several block sizes, including 0 and an odd 513.
    for (const double rate : { 176400.0, 192000.0 })
    {
        auto e = makeEngine (rate);
        applyDefaults (*e);
        for (const int n : { 256, 1, 0, 513 })
        {
            // renderBlock prefills 1.0, so exact zeros show that every sample was written as
            // silence.
            const auto b = renderBlock (*e, n);
            EXPECT_TRUE (allZero (b));
            EXPECT_EQ (e->getCurrentAmplitude(), 0.0f);
            EXPECT_EQ (EngineAccess::lastOutputLeft (*e), 0.0);
            EXPECT_EQ (EngineAccess::lastOutputRight (*e), 0.0);
        }
    }
}

TEST (ScaffoldEngineRender, FreshNoteStartsAtZeroAndReturnsToRest)
{
    auto e = makeEngine (176400.0);
    applyDefaults (*e);
    // Short times (5 ms attack, 20 ms release) so the whole note fits in a few dozen blocks.
    e->setAmpEnvelope (0.005f, 0.01f, 0.8f, 0.02f);
    e->setDepth (0.8f);
    e->setGirth (0.6f);
    e->setOverload (0.5f);
    e->noteOn (60, 1.0f);
    fixPhases (*e);

    // The first output sample of a fresh note is exactly zero on both channels.
    const auto first = renderBlock (*e, 512);
    EXPECT_EQ (first.left[0], 0.0f);
    EXPECT_EQ (first.right[0], 0.0f);

    float peak = 0.0f;
    // 20 blocks of 512 samples, about 58 ms at this rate, should reach audible level.
    for (int b = 0; b < 20; ++b)
    {
        const auto blk = renderBlock (*e, 512);
        for (size_t i = 0; i < blk.left.size(); ++i)
            peak = juce::jmax (peak, std::abs (blk.left[i]), std::abs (blk.right[i]));
    }
    EXPECT_GT (peak, 0.01f);

    e->noteOff (60);
    int blocks = 0;
    // The counter stops the loop after 100 blocks if the release never ends, and the ASSERT below
    // then fails.
    while (EngineAccess::ampEnvelope (*e).isActive() && blocks++ < 100)
        renderBlock (*e, 512);
    ASSERT_FALSE (EngineAccess::ampEnvelope (*e).isActive());

    // The rest state after the block in which the release ended.
    EXPECT_EQ (EngineAccess::noteCount (*e), 0);
    EXPECT_EQ (EngineAccess::glideFrequency (*e).getCurrentValue(), 0.0f);
    EXPECT_EQ (EngineAccess::velocitySmoothed (*e).getCurrentValue(), 0.0f);
    EXPECT_EQ (EngineAccess::samplesSinceNoteStart (*e), 0);
    EXPECT_EQ (EngineAccess::lastOutputLeft (*e), 0.0);
    EXPECT_EQ (EngineAccess::lastOutputRight (*e), 0.0);
    EXPECT_FALSE (EngineAccess::filterEnvelope (*e).isActive());
    EXPECT_EQ (EngineAccess::ladderLeft (*e).lastOutput, 0.0f);
    // Every partial's level and shape smoothers, write position and delay contents are back at
    // zero once the voice rests.
    for (const auto& p : EngineAccess::partials (*e))
    {
        EXPECT_EQ (p.level.getCurrentValue(), 0.0f);
        EXPECT_EQ (p.shape.getCurrentValue(), 0.0f);
        EXPECT_EQ (p.delayWritePos, 0);
        for (const float x : p.delay)
            if (x != 0.0f)
            {
                ADD_FAILURE() << "delay line not cleared";
                break;
            }
    }

    for (int b = 0; b < 3; ++b)
        EXPECT_TRUE (allZero (renderBlock (*e, 512)));
    EXPECT_EQ (e->getCurrentAmplitude(), 0.0f);
}

// Phases outside [0, 2 pi) (a test or a restored state may leave them) are
// read and advanced as the oscillators wrap them: mid-note, the voice sounds
// as with the wrapped phases, with and without the ladders' phase modulation.
TEST (ScaffoldEngineRender, PhasesOutOfRangeSoundAsWrapped)
{
    // One full turn, 2π, written out as a literal.
    const double turn = 6.283185307179586;
    // Whole-turn offsets per partial, including negative, zero and very large counts.
    const double turns[ScaffoldEngine::numPartials] { -1.0, 1.0, 2.0, 20.0, -3.0, 1000.0, 0.0 };
    for (float resonance : { 1.0f, 3.8f })
    {
        // Two engines driven identically; fixPhases gives both the same phases, so they differ
        // only in the offsets added below.
        auto a = makeEngine (176400.0), b = makeEngine (176400.0);
        for (auto* e : { a.get(), b.get() })
        {
            applyDefaults (*e);
            e->setResonance (resonance);
            e->setGirth (0.5f);
            e->noteOn (48, 0.8f);
            fixPhases (*e);
            renderBlock (*e, 8192);
        }
        // Engine a gets b's phases shifted by whole turns, which should sound the same once
        // wrapped.
        for (int i = 0; i < ScaffoldEngine::numPartials; ++i)
            EngineAccess::oscillators (*a)[i].setPhase (EngineAccess::oscillators (*b)[i].getPhase() + turns[i] * turn);

        // The peak check below makes sure the comparison is of sound, not of silence.
        const auto x = renderBlock (*a, 2048), y = renderBlock (*b, 2048);
        float peak = 0.0f, difference = 0.0f;
        for (size_t n = 0; n < x.left.size(); ++n)
        {
            peak = std::max (peak, std::abs (y.left[n]));
            difference = std::max ({ difference, std::abs (x.left[n] - y.left[n]), std::abs (x.right[n] - y.right[n]) });
        }
        EXPECT_GT (peak, 1.0e-2f) << resonance;
        // Outputs must agree within 1e-5 and the phases afterwards within 1e-9, so the offsets are
        // wrapped away rather than carried along.
        EXPECT_LT (difference, 1.0e-5f) << resonance;
        for (int i = 0; i < ScaffoldEngine::numPartials; ++i)
            EXPECT_NEAR (EngineAccess::oscillators (*a)[i].getPhase(), EngineAccess::oscillators (*b)[i].getPhase(), 1.0e-9) << resonance << " " << i;
    }
}

TEST (ScaffoldEngineRender, GirthZeroGivesEqualChannels)
{
    // Resonance 4 exercises the self-oscillating ladders as well as the quiet case.
    for (const float res : { 1.0f, 4.0f })
    {
        SCOPED_TRACE (res);
        auto e = makeEngine (176400.0);
        applyDefaults (*e);
        e->setDepth (0.9f);
        e->setResonance (res);
        e->setAmpEnvelope (0.002f, 0.01f, 0.8f, 0.005f);

        // A first note lets the partial gains settle at the centre; the voice
        // reset after it clears every filter memory.
        e->noteOn (60, 1.0f);
        renderSamples (*e, 4000);
        e->noteOff (60);
        while (EngineAccess::ampEnvelope (*e).isActive())
            renderSamples (*e, 256);
        // One idle sample after the release ends, before the second note starts.
        renderSamples (*e, 1);

        e->noteOn (62, 0.9f);
        fixPhases (*e);
        // Girth 0 must give bit-identical channels; ASSERT stops at the first mismatch.
        for (int b = 0; b < 8; ++b)
        {
            const auto blk = renderBlock (*e, 300);
            for (size_t i = 0; i < blk.left.size(); ++i)
                ASSERT_EQ (blk.left[i], blk.right[i]) << "block " << b << " sample " << i;
        }
    }
}

TEST (ScaffoldEngineRender, HaasDelayRingsAdvanceOnlyWhenTapped)
{
    // Girth 1 uses the Haas delays; 0.0002 and 0 are close enough to zero that the delays are
    // skipped.
    const struct { float girth; bool delayed; } cases[] = { { 1.0f, true }, { 0.0002f, false }, { 0.0f, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.girth);
        auto e = std::make_unique<ScaffoldEngine>();
        e->setGirth (c.girth); // before prepare, so the smoothed girth starts there
        e->prepare (176400.0);
        applyDefaults (*e);
        e->setGirth (c.girth);
        e->setDepth (0.9f);
        e->noteOn (57, 1.0f);
        renderSamples (*e, 1000);

        EXPECT_EQ (EngineAccess::partials (*e)[0].delayWritePos, 0); // partial 0 is never delayed
        // A tapped delay advances its write position once per rendered sample, so 1000 samples
        // give 1000.
        for (int j = 1; j < 7; ++j)
            EXPECT_EQ (EngineAccess::partials (*e)[j].delayWritePos, c.delayed ? 1000 : 0) << "partial " << j;
    }
}

TEST (ScaffoldEngineRender, EnvWarpScalesEnvelopeAttack)
{
    // Attack 0.1 s at 44100 Hz: warp -1 shortens it to 1 ms, +1 doubles it.
    const struct { float warp; int samples; float level; } cases[] = {
        { 0.0f, 2205, 0.5f }, { 1.0f, 2205, 0.25f }, { 1.0f, 4410, 0.5f }, { -1.0f, 44, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "warp " << c.warp << " after " << c.samples);
        auto e = makeEngine (44100.0);
        applyDefaults (*e);
        // Attack 0.1 s, decay 1 s, sustain 1, so only the attack shapes the level in the windows
        // measured.
        e->setAmpEnvelope (0.1f, 1.0f, 1.0f, 0.5f);
        e->setEnvWarp (c.warp);
        e->noteOn (60, 1.0f);
        renderSamples (*e, c.samples);
        // Level is linear in time through the attack. At warp 0, 2205 samples is half of 4410 and
        // gives 0.5. At warp 1 the attack lasts 8820 samples, so 2205 gives 0.25 and 4410 gives
        // 0.5. At warp -1, 44 samples (1 ms) already reach 1.
        EXPECT_NEAR (e->getCurrentAmplitude(), c.level, 0.01f);
    }
}

TEST (ScaffoldEngineRender, InversionSweepPassesEveryRow)
{
    auto e = makeEngine (176400.0);
    applyDefaults (*e);
    // The inversion smoother ramps from 0 to 5 over 3528 samples at this rate, so 4000
    // single-sample renders cover the whole sweep.
    e->setInversion (5);

    std::vector<int> rows { EngineAccess::currentInversion (*e) };
    float l, r;
    // Single-sample renders record each row change, so a skipped row would show.
    for (int i = 0; i < 4000; ++i)
    {
        e->render (&l, &r, 1);
        if (EngineAccess::currentInversion (*e) != rows.back())
            rows.push_back (EngineAccess::currentInversion (*e));
    }

    // Rows must be visited in order with none skipped.
    EXPECT_EQ (rows, (std::vector<int> { 0, 1, 2, 3, 4, 5 }));
    const float bell[7] = { 1, 5, 7, 6, 3, 2, 4 };
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (EngineAccess::partialHarmonic (*e)[i], bell[i]);
}

TEST (ScaffoldEngineRender, OutputStaysFiniteAndBounded)
{
    // A fixed seed makes the random sequence of parameters, notes and block lengths the same on
    // every run.
    juce::Random rng (12345);
    for (const double rate : { 176400.0, 192000.0 })
    {
        for (int trial = 0; trial < 6; ++trial)
        {
            SCOPED_TRACE (::testing::Message() << rate << " trial " << trial);
            auto e = makeEngine (rate);
            applyDefaults (*e);
            std::vector<float> l (4096), r (4096);
            float peak = 0.0f;

            for (int block = 0; block < 40; ++block)
            {
                // About one block in three re-randomises every parameter within its accepted
                // range.
                if (rng.nextInt (3) == 0)
                {
                    e->setDepth (rng.nextFloat());
                    e->setGirth (rng.nextFloat());
                    e->setHarmony (rng.nextFloat());
                    e->setHarmonyQuantize (rng.nextBool());
                    e->setCutoff (20.0f + rng.nextFloat() * 20980.0f);
                    e->setResonance (rng.nextFloat() * 4.0f);
                    e->setAmpEnvelope (0.001f + rng.nextFloat() * 0.05f, 0.01f + rng.nextFloat() * 0.2f,
                                       rng.nextFloat(), 0.01f + rng.nextFloat() * 0.1f);
                    e->setFilterEnvelope (0.001f + rng.nextFloat() * 0.05f, 0.001f + rng.nextFloat() * 0.2f,
                                          rng.nextFloat(), 0.001f + rng.nextFloat() * 0.1f);
                    e->setEgrAmount (rng.nextFloat() * 2.0f - 1.0f);
                    e->setEnvWarp (rng.nextFloat() * 2.0f - 1.0f);
                    e->setGlideTime (rng.nextFloat() * 0.2f);
                    e->setKeyTracking (rng.nextFloat());
                    e->setTilt (rng.nextFloat() * 2.0f - 1.0f);
                    e->setInversion (rng.nextInt (6));
                    e->setOverload (rng.nextFloat());
                }

                // Action 0 plays a key from 24 to 107, action 1 releases a held key (or a random
                // one when none is held), and actions 2 and 3 only render.
                const int action = rng.nextInt (4);
                const int key = 24 + rng.nextInt (84);
                if (action == 0)
                    e->noteOn (key, rng.nextFloat());
                else if (action == 1)
                    e->noteOff (EngineAccess::noteCount (*e) > 0 ? EngineAccess::noteStack (*e)[rng.nextInt (EngineAccess::noteCount (*e))] : key);

                // Block lengths from 1 to 4096 fit the preallocated buffers.
                const int n = 1 + rng.nextInt (4096);
                e->render (l.data(), r.data(), n);
                for (int i = 0; i < n; ++i)
                {
                    ASSERT_TRUE (std::isfinite (l[(size_t) i]) && std::isfinite (r[(size_t) i]));
                    peak = juce::jmax (peak, std::abs (l[(size_t) i]), std::abs (r[(size_t) i]));
                }
                ASSERT_TRUE (std::isfinite (e->getCurrentAmplitude()));
            }
            // Across all blocks of a trial the output must stay below 4 in magnitude.
            EXPECT_LT (peak, 4.0f);
        }
    }
}

//==============================================================================
// Release timing: a release runs from the level at note-off to 0 in the
// release time, whatever the sustain, and ignores parameter changes meanwhile.
TEST (ScaffoldEngineEnvelope, ReleaseLastsItsTimeFromAnyStage)
{
    constexpr double rate = 44100.0;
    constexpr float release = 0.1f;
    // 0.1 s at 44100 Hz gives 4410 samples.
    const int expected = (int) (release * rate);

    // With attack 10 ms (441 samples) and decay 50 ms (2205), a note-off after 200 samples lands
    // in the attack, after 600 in the decay and after 8000 in the sustain. Sustain 0 has no
    // sustain case because its level there is 0.
    const struct { float sustain; int offAfter; const char* stage; } cases[] = {
        { 0.0f, 200, "attack" },    { 0.0f, 600, "decay" },
        { 0.05f, 200, "attack" },   { 0.05f, 600, "decay" },    { 0.05f, 8000, "sustain" },
        { 0.8f, 200, "attack" },    { 0.8f, 8000, "sustain" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "sustain " << c.sustain << " released in " << c.stage);
        auto e = makeEngine (rate);
        applyDefaults (*e);
        e->setAmpEnvelope (0.01f, 0.05f, c.sustain, release);
        e->setFilterEnvelope (0.01f, 0.05f, c.sustain, release);
        e->noteOn (60, 1.0f);
        renderSamples (*e, c.offAfter);

        // The processor pushes the parameters at every block start.
        e->setAmpEnvelope (0.01f, 0.05f, c.sustain, release);
        e->noteOff (60);
        // Level at note-off; the release must start from here rather than from the sustain.
        const float levelAtOff = e->getCurrentAmplitude();
        ASSERT_GT (levelAtOff, 0.0f);

        float l, r;
        int n = 0;
        while (EngineAccess::ampEnvelope (*e).isActive() && n < 100000)
        {
            // Re-pushing unchanged parameters every sample must not restart or reshape the running
            // release.
            e->setAmpEnvelope (0.01f, 0.05f, c.sustain, release);
            e->render (&l, &r, 1);
            // The first released sample is within 1% of the note-off level, so there is no jump.
            if (n == 0)
            {
                EXPECT_NEAR (e->getCurrentAmplitude(), levelAtOff, levelAtOff * 0.01f);
            }
            ++n;
        }
        // Counted from note-off to idle, within 3 samples of 4410.
        EXPECT_NEAR (n, expected, 3);
    }
}

TEST (ScaffoldEngineEnvelope, ParameterChangesDuringReleaseWaitForNextNote)
{
    constexpr double rate = 44100.0;
    auto e = makeEngine (rate);
    applyDefaults (*e);
    e->setAmpEnvelope (0.005f, 0.05f, 0.5f, 0.05f);
    e->noteOn (60, 1.0f);
    renderSamples (*e, 4000);
    e->noteOff (60);
    // 100 samples into a release of 0.05 s, 2205 samples in total.
    renderSamples (*e, 100);

    e->setAmpEnvelope (0.005f, 0.05f, 0.2f, 0.2f); // arrives mid-release
    const int rest = samplesUntilIdle (*e, 100000);
    // The longer release arriving mid-release is ignored: the total stays at 2205 samples.
    EXPECT_NEAR (100 + rest, (int) (0.05 * rate), 3);

    renderSamples (*e, 16);
    e->noteOn (60, 1.0f);
    renderSamples (*e, 4000);
    e->noteOff (60);
    // The next note takes the new release: 0.2 s is 8820 samples.
    EXPECT_NEAR (samplesUntilIdle (*e, 100000), (int) (0.2f * rate), 3);
}

TEST (ScaffoldEngineEnvelope, PrepareWhileSoundingStartsNextNoteFresh)
{
    auto e = makeEngine (176400.0);
    applyDefaults (*e);
    e->noteOn (60, 1.0f);
    e->noteOn (64, 1.0f);
    renderSamples (*e, 2000);
    ASSERT_TRUE (EngineAccess::ampEnvelope (*e).isActive());

    // prepare while two keys sound drops the stack and idles both envelopes.
    e->prepare (192000.0);
    applyDefaults (*e);
    EXPECT_FALSE (EngineAccess::ampEnvelope (*e).isActive());
    EXPECT_FALSE (EngineAccess::filterEnvelope (*e).isActive());
    EXPECT_EQ (EngineAccess::noteCount (*e), 0);
    EXPECT_EQ (EngineAccess::samplesSinceNoteStart (*e), 0);

    e->noteOn (72, 0.8f);
    EXPECT_EQ (EngineAccess::noteCount (*e), 1);
    EXPECT_EQ (EngineAccess::glideFrequency (*e).getCurrentValue(), e->noteToFrequency (72));
    EXPECT_FALSE (EngineAccess::glideFrequency (*e).isSmoothing());
    // The next note starts as a first note, jumping pitch and velocity with no glide from the old
    // key.
    EXPECT_EQ (EngineAccess::velocitySmoothed (*e).getCurrentValue(), 0.8f);

    fixPhases (*e);
    const auto b = renderBlock (*e, 256);
    EXPECT_EQ (b.left[0], 0.0f);
    EXPECT_EQ (b.right[0], 0.0f);
    // Within 256 samples the pitch has not wandered more than 0.5 Hz from the new note.
    EXPECT_NEAR (EngineAccess::glideFrequency (*e).getCurrentValue(), e->noteToFrequency (72), 0.5f);
}

//==============================================================================
// From resonance about 3.5 the ladders ring on their own, so the amplitude
// envelope hardly fades the sound: the end of the note fades it instead.
TEST (ScaffoldEngineRender, ReleaseEndsWithoutAClickWhenTheLaddersRing)
{
    constexpr double rate = 176400.0;
    auto e = makeEngine (rate);
    applyDefaults (*e);
    // Resonance 4 and cutoff 2000 on a low note make the ladders ring strongly.
    e->setResonance (4.0f);
    e->setCutoff (2000.0f);
    e->setAmpEnvelope (0.01f, 0.1f, 0.8f, 0.5f);
    e->noteOn (45, 1.0f);
    fixPhases (*e);

    // The largest step from one sample to the next, and the peak.
    const auto measure = [] (const std::vector<float>& x, float& step, float& peak)
    {
        // Both outputs are reset on each call, so the same lambda serves both the held and the
        // released audio.
        step = peak = 0.0f;
        for (size_t i = 1; i < x.size(); ++i)
        {
            step = juce::jmax (step, std::abs (x[i] - x[i - 1]));
            peak = juce::jmax (peak, std::abs (x[i]));
        }
    };

    std::vector<float> held;
    for (int b = 0; b < 200; ++b)
    {
        const auto blk = renderBlock (*e, 256);
        // Blocks 100 to 199 are kept, skipping the note's onset, so the held step is measured on
        // the steady sound.
        if (b >= 100)
            held.insert (held.end(), blk.left.begin(), blk.left.end());
    }
    e->noteOff (45);

    // Starts with the last held sample, so the step across the note-off boundary is measured too.
    std::vector<float> released { held.back() };
    int blocks = 0;
    // Up to 2000 blocks, about 2.9 s, for the release and the ring's fade to finish.
    while (! e->isIdle() && blocks++ < 2000)
    {
        const auto blk = renderBlock (*e, 256);
        released.insert (released.end(), blk.left.begin(), blk.left.end());
    }
    ASSERT_TRUE (e->isIdle());
    EXPECT_EQ (EngineAccess::ladderLeft (*e).lastOutput, 0.0f);

    float heldStep, heldPeak, releasedStep, releasedPeak;
    measure (held, heldStep, heldPeak);
    measure (released, releasedStep, releasedPeak);
    EXPECT_GT (heldPeak, 0.1f) << "the ladders ring";
    // The release, fade included, may step at most 1.2 times the held note's largest step.
    EXPECT_LT (releasedStep, 1.2f * heldStep) << "held step " << heldStep << ", peak " << heldPeak;

    // Until the next note the voice rests in exact silence.
    EXPECT_TRUE (allZero (renderBlock (*e, 512)));
}

// A note whose ladders have died down with it ends as before: the voice rests
// at the end of the block in which its release ended.
TEST (ScaffoldEngineRender, ReleaseOfQuietLaddersEndsAtOnce)
{
    auto e = makeEngine (176400.0);
    applyDefaults (*e);
    e->setAmpEnvelope (0.005f, 0.01f, 0.8f, 0.02f);
    e->noteOn (60, 1.0f);
    renderSamples (*e, 8000);
    e->noteOff (60);
    float l, r;
    while (EngineAccess::ampEnvelope (*e).isActive())
    {
        e->render (&l, &r, 1);
        // With ladders at default resonance no ring tail is counted during the release.
        EXPECT_EQ (EngineAccess::tailSamplesLeft (*e), 0);
    }
    // The voice is idle as soon as the amplitude envelope is, with no extra fade.
    EXPECT_TRUE (e->isIdle());
    EXPECT_EQ (EngineAccess::noteCount (*e), 0);
}

namespace
{
// The largest step from one sample to the next, over both channels.
float largestStep (const std::vector<float>& left, const std::vector<float>& right, size_t from, size_t to)
{
    float step = 0.0f;
    // Starts at index 1 at least, so i - 1 stays in range even when from is 0.
    for (size_t i = juce::jmax ((size_t) 1, from); i < to; ++i)
        step = juce::jmax (step, std::abs (left[i] - left[i - 1]), std::abs (right[i] - right[i - 1]));
    return step;
}

// Renders n samples in blocks of 64 onto the ends of left and right.
void renderInto (ScaffoldEngine& e, int n, std::vector<float>& left, std::vector<float>& right)
{
    while (n > 0)
    {
        // Blocks of at most 64 samples; n at 0 or below renders nothing.
        const auto b = renderBlock (e, juce::jmin (n, 64));
        left.insert (left.end(), b.left.begin(), b.left.end());
        right.insert (right.end(), b.right.begin(), b.right.end());
        n -= (int) b.left.size();
    }
}
} // namespace

// The ring a note leaves fades out over several of its periods: just before
// the silence it is already far below the note's peak, whatever the cutoff.
TEST (ScaffoldEngineRender, TheRingFadesOutBeforeTheSilence)
{
    constexpr double rate = 176400.0;
    for (const float resonance : { 3.5f, 3.75f, 4.0f })
        for (const float cutoff : { 60.0f, 100.0f, 300.0f, 1000.0f, 20000.0f })
        {
            SCOPED_TRACE (::testing::Message() << "resonance " << resonance << ", cutoff " << cutoff);
            auto e = makeEngine (rate);
            applyDefaults (*e);
            e->setResonance (resonance);
            e->setCutoff (cutoff);
            e->noteOn (45, 1.0f);
            fixPhases (*e);

            std::vector<float> left, right;
            // 0.2 s of held note, 35280 samples, before the note-off.
            renderInto (*e, (int) (0.2 * rate), left, right);
            e->noteOff (45);
            for (int blocks = 0; ! e->isIdle() && blocks < 10000; ++blocks)
                renderInto (*e, 64, left, right);
            ASSERT_TRUE (e->isIdle());

            float peak = 0.0f;
            size_t end = 0;
            for (size_t i = 0; i < left.size(); ++i)
            {
                const float level = juce::jmax (std::abs (left[i]), std::abs (right[i]));
                peak = juce::jmax (peak, level);
                // end becomes one past the last non-zero sample on either channel, where the
                // silence begins.
                if (level > 0.0f)
                    end = i + 1;
            }
            float before = 0.0f;
            // The window from 264 to 88 samples before the silence (0.0015 and 0.0005 s at 176400
            // Hz, truncated).
            for (size_t i = end - (size_t) (0.0015 * rate); i < end - (size_t) (0.0005 * rate); ++i)
                before = juce::jmax (before, std::abs (left[i]), std::abs (right[i]));
            // The ring there must be below 1% of the note's peak.
            EXPECT_LT (before, 0.01f * peak) << "peak " << peak;
        }
}

// A note-on while the ring fades starts a fresh note that takes the ring over
// where its fade has brought it: no step larger than the held note's own.
TEST (ScaffoldEngineRender, ANoteDuringTheFadeTakesTheRingOver)
{
    constexpr double rate = 176400.0;
    for (const float cutoff : { 100.0f, 300.0f, 2000.0f })
    {
        SCOPED_TRACE (cutoff);
        auto e = makeEngine (rate);
        applyDefaults (*e);
        e->setResonance (4.0f);
        e->setCutoff (cutoff);
        e->setAmpEnvelope (0.005f, 0.01f, 0.8f, 0.01f);
        e->noteOn (45, 1.0f);
        fixPhases (*e);

        std::vector<float> left, right;
        renderInto (*e, (int) (0.2 * rate), left, right);
        // The held step comes from the second half of the held audio, leaving the onset out.
        const float heldStep = largestStep (left, right, left.size() / 2, left.size());
        e->noteOff (45);
        for (int blocks = 0; EngineAccess::ampEnvelope (*e).isActive() && blocks < 1000; ++blocks)
            renderInto (*e, 64, left, right);
        // 0.003 s more, 529 samples, after the amplitude envelope ends; the ring tail must still
        // be running.
        renderInto (*e, (int) (0.003 * rate), left, right);
        ASSERT_GT (EngineAccess::tailSamplesLeft (*e), 0);

        const size_t noteStart = left.size();
        // The note-on ends the tail and starts a fresh note: counter at 0 and pitch jumped to note
        // 50, with no glide.
        e->noteOn (50, 1.0f);
        EXPECT_EQ (EngineAccess::tailSamplesLeft (*e), 0);
        EXPECT_EQ (EngineAccess::samplesSinceNoteStart (*e), 0);
        EXPECT_EQ (EngineAccess::glideFrequency (*e).getCurrentValue(), e->noteToFrequency (50));
        // The last ladder stage keeps its value, so the new note continues the ring instead of
        // clearing it.
        EXPECT_NE (EngineAccess::ladderLeft (*e).stage[3], 0.0f) << "the ring goes on";
        renderInto (*e, (int) (0.01 * rate), left, right);
        // From one sample before the note-on through 0.01 s after, no step may exceed the held
        // note's largest.
        EXPECT_LE (largestStep (left, right, noteStart - 1, left.size()), heldStep);
    }
}

// A second note-off for a released key would restart the release from its
// present level, so the release would last longer than its time.
TEST (ScaffoldEngineEnvelope, RepeatedNoteOffIsIgnored)
{
    // Plays the same note twice over, with or without a second note-off 2000 samples into a 0.1 s
    // release, and collects the rest of the release sample by sample.
    const auto play = [] (bool twice)
    {
        auto e = makeEngine (44100.0);
        applyDefaults (*e);
        e->setAmpEnvelope (0.005f, 0.05f, 0.5f, 0.1f);
        e->noteOn (60, 1.0f);
        fixPhases (*e);
        renderSamples (*e, 4000);
        e->noteOff (60);
        renderSamples (*e, 2000);
        if (twice)
            e->noteOff (60);
        std::vector<float> out;
        float l, r;
        while (EngineAccess::ampEnvelope (*e).isActive() && out.size() < 100000)
        {
            e->render (&l, &r, 1);
            out.push_back (l);
        }
        return out;
    };

    const auto once = play (false);
    const auto twice = play (true);
    // 4410 release samples minus the 2000 already rendered leaves about 2410.
    EXPECT_NEAR ((double) once.size(), 0.1 * 44100.0 - 2000.0, 3.0);
    // The repeated note-off changes nothing, sample for sample.
    EXPECT_EQ (twice, once);
}

// Each engine draws its notes' start phases from its own generator, so
// instances on parallel threads share no state.
TEST (ScaffoldEngine, EachEngineHasItsOwnPhaseGenerator)
{
    // Plays one note and returns the start phases the engine drew for it.
    const auto startPhases = [] (ScaffoldEngine& e)
    {
        e.noteOn (60, 1.0f);
        std::vector<double> phases;
        for (const auto& osc : EngineAccess::oscillators (e))
            phases.push_back (osc.getPhase());
        return phases;
    };

    auto a = makeEngine (176400.0);
    auto b = makeEngine (176400.0);
    auto other = makeEngine (176400.0);
    // Engines built in sequence start from different seeds.
    EXPECT_NE (startPhases (*a), startPhases (*b)) << "seeded per instance";

    a = makeEngine (176400.0);
    b = makeEngine (176400.0);
    // With equal seeds, a and b must draw equal phases.
    EngineAccess::random (*a).setSeed (7);
    EngineAccess::random (*b).setSeed (7);
    const auto first = startPhases (*a);
    // Draws from the system generator and from a third engine in between; if any of them shared
    // b's generator, b's phases would differ from a's.
    juce::Random::getSystemRandom().nextInt();
    startPhases (*other);
    EXPECT_EQ (startPhases (*b), first);
}

// The filter envelope gets its parameters in render; while it releases it
// keeps the rate its note-off derived from its level, whatever arrives.
TEST (ScaffoldEngineEnvelope, FilterReleaseLastsItsTimeWhenParametersChange)
{
    constexpr double rate = 44100.0;
    const struct { float sustain, release; } arriving[] = { { 0.2f, 0.2f }, { 0.9f, 0.01f }, { 0.0f, 0.05f } };
    for (const auto& c : arriving)
    {
        SCOPED_TRACE (::testing::Message() << "sustain " << c.sustain << " release " << c.release);
        auto e = makeEngine (rate);
        applyDefaults (*e);
        // A 1 s amp release keeps the voice sounding well past the 0.05 s filter release being
        // measured.
        e->setAmpEnvelope (0.005f, 0.05f, 0.8f, 1.0f);
        e->setFilterEnvelope (0.005f, 0.05f, 0.5f, 0.05f);
        e->noteOn (60, 1.0f);
        renderSamples (*e, 4000);
        e->noteOff (60);
        renderSamples (*e, 100);

        e->setFilterEnvelope (0.005f, 0.05f, c.sustain, c.release); // arrives mid-release
        float l, r;
        // The count starts at 100 to include the samples already rendered since note-off.
        int n = 100;
        while (EngineAccess::filterEnvelope (*e).isActive() && n < 100000)
        {
            e->render (&l, &r, 1);
            ++n;
        }
        // Whatever sustain and release arrive, the filter release totals 0.05 s, 2205 samples.
        EXPECT_NEAR (n, (int) (0.05 * rate), 3);
    }
}

// Idle samples step depth, girth and overload (and nothing else), in a block
// that starts idle and in the samples after a release inside a block.
TEST (ScaffoldEngineRender, IdleSamplesStepTheMacroSmoothers)
{
    constexpr double rate = 176400.0;
    // 0.02 * 176400 = 3528.
    constexpr int ramp = 3528; // 0.02 s
    for (const bool afterRelease : { false, true })
    {
        SCOPED_TRACE (afterRelease ? "after a release" : "idle block");
        auto e = makeEngine (rate);
        applyDefaults (*e);
        e->setDepth (0.0f);
        e->setGirth (0.0f);
        e->setOverload (0.0f);
        // With 1 ms times the release is 176 samples (0.001 * 176400, truncated), so it ends early
        // in the 1000-sample render below.
        if (afterRelease)
        {
            // The release ends within the next block, after 176 samples.
            e->setAmpEnvelope (0.001f, 0.001f, 1.0f, 0.001f);
            e->noteOn (60, 1.0f);
            renderSamples (*e, 1000);
            e->noteOff (60);
        }
        // New targets set after the note, so every ramp measured starts within the render below.
        e->setDepth (1.0f);
        e->setGirth (0.5f);
        e->setOverload (0.25f);
        e->setResonance (3.0f);
        e->setEgrAmount (1.0f);
        e->setKeyTracking (0.5f);
        e->setAmpEnvelope (0.001f, 0.001f, 0.0f, 0.001f);
        const float cutoffBefore = EngineAccess::cutoffSmoothed (*e).getCurrentValue();
        const float sustainBefore = EngineAccess::sustainSmoothed (*e).getCurrentValue();
        renderSamples (*e, 1000);

        // One step per sample, sounding or idle.
        const float steps = 1000.0f / (float) ramp;
        // A linear ramp over 3528 samples stands at 1000 / 3528 ≈ 0.283 of its distance after 1000
        // samples, so depth stands at ≈ 0.283.
        EXPECT_NEAR (EngineAccess::depthSmoothed (*e).getCurrentValue(), steps * 1.0f, 2e-3f);
        EXPECT_NEAR (EngineAccess::girthSmoothed (*e).getCurrentValue(), steps * 0.5f, 1e-3f);
        EXPECT_NEAR (EngineAccess::overloadSmoothed (*e).getCurrentValue(), steps * 0.25f, 1e-3f);
        // Resonance ramps from 1 toward 3, reaching 1 + 2 * 0.283 ≈ 1.57.
        EXPECT_NEAR (EngineAccess::resonanceSmoothed (*e).getCurrentValue(), 1.0f + steps * 2.0f, 2e-3f);
        EXPECT_NEAR (EngineAccess::egrAmountSmoothed (*e).getCurrentValue(), steps * 1.0f, 2e-3f);
        EXPECT_NEAR (EngineAccess::keyTrackingSmoothed (*e).getCurrentValue(), steps * 0.5f, 1e-3f);
        // Sustain ramps from its previous value toward 0, keeping 1 - 0.283 of it.
        EXPECT_NEAR (EngineAccess::sustainSmoothed (*e).getCurrentValue(), sustainBefore * (1.0f - steps), 2e-3f);
        if (! afterRelease)
        {
            // The cutoff is only checked in the idle case, where its value must not move at all.
            EXPECT_EQ (EngineAccess::cutoffSmoothed (*e).getCurrentValue(), cutoffBefore);
        }
    }
}

// After a prepare every smoother stands at its parameter's value and the
// partials' stereo gains at the scaffold's pans, so the first note after it
// starts as every later one does, without ramps from defaults.
TEST (ScaffoldEngine, PrepareStartsEverySmootherAtItsParameter)
{
    auto e = std::make_unique<ScaffoldEngine>();
    applyDefaults (*e);
    e->setDepth (0.9f);
    e->setGirth (0.7f);
    e->setOverload (0.3f);
    e->setCutoff (300.0f);
    e->setResonance (3.8f);
    e->setTilt (-0.6f);
    e->setInversion (4);
    e->setEgrAmount (0.5f);
    e->setKeyTracking (0.7f);
    e->setAmpEnvelope (0.1f, 0.3f, 0.4f, 0.5f);
    // Parameters are set before the first prepare, which must then place every smoother at them.
    e->prepare (176400.0);

    // Cutoff ramps in 0.01 s (1764 samples) and the others in 0.02 s (3528), each starting at rest
    // on its parameter's value.
    const struct { const char* name; const EngineSmoother& smoother; float value; int ramp; } cases[] = {
        { "cutoff", EngineAccess::cutoffSmoothed (*e), 300.0f, 1764 },
        { "resonance", EngineAccess::resonanceSmoothed (*e), 3.8f, 3528 },
        { "tilt", EngineAccess::tiltSmoothed (*e), -0.6f, 3528 },
        { "inversion", EngineAccess::inversionSmoothed (*e), 4.0f, 3528 },
        { "filter envelope amount", EngineAccess::egrAmountSmoothed (*e), 0.5f, 3528 },
        { "key tracking", EngineAccess::keyTrackingSmoothed (*e), 0.7f, 3528 },
        { "sustain", EngineAccess::sustainSmoothed (*e), 0.4f, 3528 },
        { "depth", EngineAccess::depthSmoothed (*e), 0.9f, 3528 },
        { "girth", EngineAccess::girthSmoothed (*e), 0.7f, 3528 },
        { "overload", EngineAccess::overloadSmoothed (*e), 0.3f, 3528 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FALSE (c.smoother.isSmoothing());
        EXPECT_EQ (c.smoother.getCurrentValue(), c.value);
        // rampSteps copies the smoother, so the const references are not advanced.
        EXPECT_EQ (rampSteps (c.smoother), c.ramp);
    }
    // The inversion row already stands at 4, with no sweep from 0.
    EXPECT_EQ (EngineAccess::currentInversion (*e), 4);
    for (const auto& p : EngineAccess::partials (*e))
    {
        EXPECT_FALSE (p.gainLeft.isSmoothing());
        EXPECT_FALSE (p.gainRight.isSmoothing());
    }
}

// A parameter that jumps while a note holds (a preset change, an automation
// jump) ramps, so that the sound moves without a step: the second difference
// after the jump stays near the held note's own. (Resonance and key tracking
// ramp the same way, which the smoothers' test and the plain engine's
// comparison check; jumps of theirs hardly step this voice's output.)
TEST (ScaffoldEngineRender, ParameterJumpsWhileANoteHoldsRamp)
{
    constexpr double rate = 176400.0;
    using Change = std::function<void (ScaffoldEngine&)>;
    // Each case has a setting applied before prepare and a jump applied mid-note, with a cutoff
    // chosen so that the jump is audible.
    const struct { const char* name; float cutoff; Change before, jump; } cases[] = {
        { "sustain", 20000.0f, [] (ScaffoldEngine& e) { e.setAmpEnvelope (0.01f, 0.02f, 0.9f, 0.5f); },
          [] (ScaffoldEngine& e) { e.setAmpEnvelope (0.01f, 0.02f, 0.1f, 0.5f); } },
        { "filter envelope amount", 1500.0f, [] (ScaffoldEngine& e) { e.setEgrAmount (0.0f); },
          [] (ScaffoldEngine& e) { e.setEgrAmount (1.0f); } },
    };

    // The largest second difference in [from, to): a step in level or in
    // slope stands out of a smooth sound.
    const auto highBand = [] (const std::vector<float>& x, size_t from, size_t to)
    {
        float largest = 0.0f;
        // Second difference x[i] - 2x[i-1] + x[i-2]; from must be at least 2.
        for (size_t i = from; i < to; ++i)
            largest = juce::jmax (largest, std::abs (x[i] - 2.0f * x[i - 1] + x[i - 2]));
        return largest;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto e = std::make_unique<ScaffoldEngine>();
        applyDefaults (*e);
        e->setCutoff (c.cutoff);
        c.before (*e);
        // prepare after the settings, so the note starts with smoothers at rest on them.
        e->prepare (rate);
        e->noteOn (45, 1.0f);
        fixPhases (*e);

        std::vector<float> left, right;
        // 0.3 s, 52920 samples, of held note before the jump.
        renderInto (*e, (int) (0.3 * rate), left, right);
        const size_t jumpAt = left.size();
        c.jump (*e);
        renderInto (*e, (int) (0.2 * rate), left, right);

        // Against the steady sound on either side of the jump.
        const size_t span = (size_t) (0.02 * rate);
        // The larger of the second differences in the 20 ms before the jump and in the last 20 ms.
        const float held = juce::jmax (highBand (left, jumpAt - span, jumpAt), highBand (left, left.size() - span, left.size()));
        const float during = highBand (left, jumpAt, jumpAt + span);
        // The 20 ms after the jump may reach at most 1.5 times that.
        EXPECT_LT (during, 1.5 * held) << "held " << held;
    }
}

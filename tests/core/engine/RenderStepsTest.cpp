/*
 * Renders the same event sequences through ScaffoldEngine and ReferenceEngine at 176400 Hz and
 * compares their stereo outputs. The measure is RMS error relative to the reference signal. play
 * builds a fresh engine of either type, applies the events callback before each block and
 * interleaves the channels, and compareRenders measures a window of frames. Fixed scenarios each
 * test a window where one loop step is audible, under a tight bound. Random phrases, drawn once
 * per seed so both engines get the same one, test wide parameter ranges with a loose bound for
 * each phrase and a tight one for most.
 */
#include <gtest/gtest.h>

#include "ReferenceEngine.h"
#include "ScaffoldEngineTestAccess.h"

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

// The engine's fast loop against the plain per-sample one (ReferenceEngine):
// scenarios that each lean on one step of the loop, and random patches and
// phrases. Both share the setters and notes; only their render loops differ.
namespace
{
constexpr double rate = 176400.0;

using Events = std::function<void (ScaffoldEngine&, int block)>;

// Phases 0.41·i + 0.03 give the partials distinct, repeatable starts in both engines. Callers run
// this after noteOn.
void fixPhases (ScaffoldEngine& e)
{
    for (int i = 0; i < ScaffoldEngine::numPartials; ++i)
        EngineAccess::oscillators (e)[i].setPhase (0.41 * i + 0.03);
}

// A moderate base patch: resonance 1.5, no warp, no key tracking and no overload. The scenarios
// change it one step at a time.
void patch (ScaffoldEngine& e)
{
    e.setDepth (0.5f);
    e.setGirth (0.4f);
    e.setHarmony (0.2f);
    e.setHarmonyQuantize (false);
    e.setCutoff (8000.0f);
    e.setResonance (1.5f);
    e.setAmpEnvelope (0.005f, 0.05f, 0.7f, 0.02f);
    e.setFilterEnvelope (0.01f, 0.1f, 0.5f, 0.05f);
    e.setEgrAmount (0.3f);
    e.setEnvWarp (0.0f);
    e.setGlideTime (0.02f);
    e.setKeyTracking (0.0f);
    e.setTilt (0.2f);
    e.setInversion (0);
    e.setOverload (0.0f);
}

void freshNote (ScaffoldEngine& e, int key, float velocity = 0.9f)
{
    e.noteOn (key, velocity);
    fixPhases (e);
}

// Blocks of the given sizes, events applied before each.
template <class Engine>
std::vector<float> play (const Events& events, const std::vector<int>& blockSizes)
{
    // Each call starts from a newly prepared engine. The events for block b run before block b is
    // rendered, so both engine types see identical calls.
    auto e = std::make_unique<Engine>();
    e->prepare (rate);
    std::vector<float> out;
    std::vector<float> left, right;
    for (int b = 0; b < (int) blockSizes.size(); ++b)
    {
        events (*e, b);
        const int n = blockSizes[(size_t) b];
        left.assign ((size_t) n, 0.0f);
        right.assign ((size_t) n, 0.0f);
        e->render (left.data(), right.data(), n);
        // Interleaved as left then right, so frame f sits at indices 2f and 2f+1.
        for (int i = 0; i < n; ++i)
        {
            out.push_back (left[(size_t) i]);
            out.push_back (right[(size_t) i]);
        }
    }
    return out;
}

struct Mismatch
{
    double relativeRms, peak, signalRms;
};

// Over the stereo frames [from, to).
Mismatch compareRenders (const std::vector<float>& fast, const std::vector<float>& plain, size_t from, size_t to)
{
    // relativeRms is sqrt(Σd²/Σplain²), and a silent reference gives 1 if there is any error and 0
    // otherwise. signalRms is the reference's RMS over the window's 2·(to − from) values. For
    // example, d = 0.001 throughout against plain values of 0.1 gives 0.01.
    double err = 0.0, sig = 0.0, peak = 0.0;
    // A window past the render's end fails here, and the loop stops at the data's end.
    EXPECT_LE (2 * to, fast.size());
    for (size_t i = 2 * from; i < 2 * to && i < fast.size(); ++i)
    {
        const double d = (double) fast[i] - (double) plain[i];
        err += d * d;
        sig += (double) plain[i] * plain[i];
        peak = std::max (peak, std::abs (d));
    }
    const double n = (double) (2 * (to - from));
    return { sig > 0.0 ? std::sqrt (err / sig) : (err > 0.0 ? 1.0 : 0.0), peak, std::sqrt (sig / n) };
}

std::vector<int> blocks (int count, int size)
{
    return std::vector<int> ((size_t) count, size);
}
} // namespace

// Each scenario leans on one step; the window is where that step shows. A
// step left out of the fast loop (or done with other numbers) moves the
// window's output by far more than the kernels' ulps, which stay below 1e-5
// of the signal.
TEST (RenderSteps, FastLoopMatchesPlainLoopStepByStep)
{
    struct Scenario
    {
        const char* name;
        Events events;
        // Frames compared as [from, to).
        size_t from, to; // frames
    };

    const Scenario scenarios[] {
        { "declick fade over the first 176 samples of a fresh note",
          [] (ScaffoldEngine& e, int b) {
              if (b == 0) { patch (e); e.setAmpEnvelope (0.001f, 0.05f, 0.7f, 0.02f); freshNote (e, 60); }
          },
          0, 176 },
        { "stereo LFO moves the delay taps by up to 5 samples",
          [] (ScaffoldEngine& e, int b) {
              if (b == 0) { patch (e); e.setGirth (1.0f); EngineAccess::stereoLfoPhase (e) = 1.5707964f; freshNote (e, 50); }
          },
          2000, 8192 },
        { "partials above the cutoff are attenuated",
          [] (ScaffoldEngine& e, int b) {
              if (b == 0) { patch (e); e.setCutoff (300.0f); e.setEgrAmount (0.0f); e.setResonance (0.0f); }
              if (b == 16) freshNote (e, 69); // 440 Hz and above: every partial
          },
          16 * 256 + 1000, 40 * 256 },
        { "idle samples step depth, girth and overload",
          [] (ScaffoldEngine& e, int b) {
              if (b == 0) patch (e);
              // Parameters change while no note sounds, so the idle path must step their smoothers
              // for the note at block 8 to start from the same smoothed values.
              if (b == 2) { e.setDepth (1.0f); e.setGirth (1.0f); e.setOverload (1.0f); }
              if (b == 8) freshNote (e, 48);
          },
          8 * 256, 40 * 256 },
        { "idle samples after a release inside a block step the smoothers",
          [] (ScaffoldEngine& e, int b) {
              // A 2 ms release after the note-off at block 1 leaves most of that block idle while
              // the smoothers must keep stepping.
              if (b == 0) { patch (e); e.setAmpEnvelope (0.002f, 0.01f, 0.7f, 0.002f); freshNote (e, 55); }
              if (b == 1) e.noteOff (55);
              if (b == 2) { e.setDepth (0.0f); e.setGirth (1.0f); e.setOverload (1.0f); }
              if (b == 3) freshNote (e, 55);
          },
          3 * 256, 40 * 256 },
        { "key tracking moves the cutoff with the pitch",
          [] (ScaffoldEngine& e, int b) {
              if (b == 0) { patch (e); e.setCutoff (600.0f); e.setKeyTracking (1.0f); freshNote (e, 84); }
          },
          2000, 12000 },
        { "positive warp brings the partials in from the lowest",
          [] (ScaffoldEngine& e, int b) {
              if (b == 0) { patch (e); e.setEnvWarp (1.0f); freshNote (e, 52); }
          },
          0, 20000 },
        { "negative warp brings the partials in from the highest",
          [] (ScaffoldEngine& e, int b) {
              if (b == 0) { patch (e); e.setEnvWarp (-1.0f); freshNote (e, 52); }
          },
          0, 20000 },
        { "fold-back mix and overload drive",
          [] (ScaffoldEngine& e, int b) {
              if (b == 0) { patch (e); e.setOverload (1.0f); e.setDepth (1.0f); freshNote (e, 45, 1.0f); }
          },
          1000, 20000 },
        { "tilt normalisation while the tilt sweeps",
          [] (ScaffoldEngine& e, int b) {
              if (b == 0) { patch (e); e.setTilt (-1.0f); freshNote (e, 50); }
              if (b == 10) e.setTilt (1.0f);
          },
          0, 40 * 256 },
        { "stereo cutoffs spread with the girth",
          [] (ScaffoldEngine& e, int b) {
              if (b == 0) { patch (e); e.setCutoff (900.0f); e.setResonance (3.0f); e.setGirth (1.0f); freshNote (e, 40); }
          },
          1000, 20000 },
        { "a weak ring at a note's end fades out on silence",
          [] (ScaffoldEngine& e, int b) {
              if (b == 0) { patch (e); e.setCutoff (1000.0f); e.setAmpEnvelope (0.002f, 0.01f, 0.7f, 0.01f); freshNote (e, 55); }
              if (b == 20) e.noteOff (55);
          },
          20 * 256, 60 * 256 },
        { "a strong ring at a low cutoff fades over its periods",
          [] (ScaffoldEngine& e, int b) {
              // Resonance 3.2 at a 120 Hz cutoff keeps the ladders ringing after the envelope
              // ends, which tests the ring-length rule at a low cutoff.
              if (b == 0) { patch (e); e.setResonance (3.2f); e.setCutoff (120.0f); e.setAmpEnvelope (0.002f, 0.01f, 0.7f, 0.002f); freshNote (e, 40); }
              if (b == 30) e.noteOff (40);
          },
          30 * 256, 80 * 256 },
        { "a note during the fade takes the ring over",
          [] (ScaffoldEngine& e, int b) {
              if (b == 0) { patch (e); e.setResonance (3.2f); e.setCutoff (300.0f); e.setAmpEnvelope (0.002f, 0.01f, 0.7f, 0.002f); freshNote (e, 40); }
              if (b == 10) e.noteOff (40);
              // The ring lasts at least 25 ms (4410 samples, about 17 blocks), so the note at
              // block 20 arrives during the fade and goes through takeOverRing.
              if (b == 20) freshNote (e, 47);
          },
          10 * 256, 60 * 256 },
        { "resonance, sustain, filter envelope amount and key tracking ramp after a jump",
          [] (ScaffoldEngine& e, int b) {
              if (b == 0) { patch (e); e.setCutoff (2000.0f); freshNote (e, 45); }
              // Jumps at block 30: both loops must ramp these smoothers identically from here on.
              if (b == 30)
              {
                  e.setResonance (3.6f);
                  e.setAmpEnvelope (0.005f, 0.05f, 0.2f, 0.02f);
                  e.setEgrAmount (-0.8f);
                  e.setKeyTracking (1.0f);
              }
          },
          30 * 256, 80 * 256 },
        { "phase modulation, the right read heard without girth",
          [] (ScaffoldEngine& e, int b) {
              // Resonance 3.7 gives feedback 0.4, and girth 0 lets the right channel keep its own
              // modulated read.
              if (b == 0) { patch (e); e.setResonance (3.7f); e.setGirth (0.0f); e.setCutoff (2500.0f); freshNote (e, 48); }
          },
          0, 4000 },
    };

    for (const auto& s : scenarios)
    {
        SCOPED_TRACE (s.name);
        // 80 blocks of 256 frames (20480 frames) cover every scenario's window.
        const auto sizes = blocks (80, 256);
        const auto fast = play<ScaffoldEngine> (s.events, sizes);
        const auto plain = play<ReferenceEngine> (s.events, sizes);
        const auto m = compareRenders (fast, plain, s.from, s.to);
        // Guards against a window where both loops are silent and agree trivially.
        EXPECT_GT (m.signalRms, 1e-6) << "the window is silent";
        EXPECT_LT (m.relativeRms, 1e-4) << "peak " << m.peak << ", signal RMS " << m.signalRms;
    }
}

// Random patches and phrases in the range where the voice is not chaotic
// (below resonance 3.2 one-ulp differences mostly die away instead of
// growing). Most phrases agree within a few 1e-6 of the signal; now and then
// overload and the Haas taps carry a difference up to about 1e-3 of it, so
// each phrase gets a loose bound and most of them the tight one.
TEST (RenderSteps, FastLoopMatchesPlainLoopOnRandomPhrases)
{
    // Counts the seeds that meet the tight 1e-4 bound.
    int close = 0;
    for (unsigned seed = 1; seed <= 24; ++seed)
    {
        SCOPED_TRACE (::testing::Message() << "seed " << seed);
        std::mt19937 rng (seed);
        const auto uniform = [&rng] (float lo, float hi) { return std::uniform_real_distribution<float> (lo, hi) (rng); };
        const auto integer = [&rng] (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (rng); };

        // Draw the whole phrase first, so both engines get the same one.
        struct Step
        {
            int kind; // 0 nothing, 1 parameters, 2 note on, 3 note off
            float values[16];
            int key;
        };
        std::vector<int> sizes;
        std::vector<Step> steps;
        for (int b = 0; b < 60; ++b)
        {
            sizes.push_back (integer (1, 400));
            Step s {};
            // integer(0, 6) % 4 gives kinds 0, 1 and 2 a chance of 2/7 each and kind 3 a chance of
            // 1/7. Block 0 always sets parameters.
            s.kind = b == 0 ? 1 : integer (0, 6) % 4;
            for (float& v : s.values)
                v = uniform (0.0f, 1.0f);
            s.key = integer (30, 90);
            steps.push_back (s);
        }
        // A fresh note near the start.
        steps[1].kind = 2;

        const Events events = [&steps] (ScaffoldEngine& e, int b) {
            const auto& s = steps[(size_t) b];
            const float* v = s.values;
            if (s.kind == 1)
            {
                e.setDepth (v[0]);
                e.setGirth (v[1]);
                e.setHarmony (v[2]);
                e.setHarmonyQuantize (v[3] > 0.7f);
                // Squaring v[4] spreads the cutoff over 20..20020 Hz with low values more likely.
                // Resonance stays at or below 3.2.
                e.setCutoff (20.0f + 20000.0f * v[4] * v[4]);
                e.setResonance (3.2f * v[5]);
                e.setAmpEnvelope (0.001f + 0.02f * v[6], 0.001f + 0.05f * v[7], v[8], 0.001f + 0.03f * v[9]);
                e.setFilterEnvelope (0.001f + 0.02f * v[7], 0.001f + 0.05f * v[8], v[9], 0.001f + 0.03f * v[6]);
                e.setEgrAmount (2.0f * v[10] - 1.0f);
                e.setEnvWarp (2.0f * v[11] - 1.0f);
                e.setGlideTime (0.05f * v[12]);
                e.setKeyTracking (v[13]);
                e.setTilt (2.0f * v[14] - 1.0f);
                e.setInversion ((int) (v[15] * 5.99f));
                e.setOverload (v[0] * v[15]);
            }
            else if (s.kind == 2)
            {
                // Phases are fixed only when the note starts from silence. A legato note keeps its
                // running phases in both engines alike.
                const bool fresh = ! EngineAccess::ampEnvelope (e).isActive();
                e.noteOn (s.key, 0.2f + 0.8f * v[0]);
                if (fresh)
                    fixPhases (e);
            }
            else if (s.kind == 3)
            {
                // Releases the top of the held-note stack, or the step's key when nothing is held.
                e.noteOff (EngineAccess::noteCount (e) > 0 ? EngineAccess::noteStack (e)[EngineAccess::noteCount (e) - 1] : s.key);
            }
        };

        const auto fast = play<ScaffoldEngine> (events, sizes);
        const auto plain = play<ReferenceEngine> (events, sizes);
        // The whole phrase is compared, from frame 0 to the end.
        const auto m = compareRenders (fast, plain, 0, fast.size() / 2);
        EXPECT_LT (m.relativeRms, 1e-2) << "peak " << m.peak << ", signal RMS " << m.signalRms;
        close += m.relativeRms < 1e-4 ? 1 : 0;
    }
    // At least 20 of the 24 seeds must meet the tight bound.
    EXPECT_GE (close, 20);
}

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "ReferenceEngine.h"
#include "ScaffoldEngineTestAccess.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

// A fixed phrase rendered by the engine alone, compared with a stored render
// of the plain per-sample engine (ReferenceEngine, which is checked against
// the recording too). It guards the speed work: caching,
// vectorised maths and skipped work must not change the sound.
//
// Re-record (only after a deliberate change of the sound):
//   TALVEX_RECORD_GOLDEN=1 build-tests/tests/TalvexTests --gtest_filter='GoldenRender.*'
// which rewrites tests/data/golden-render.f32 and skips the comparison.
//
// The file holds little-endian float32 frames (left, right) of every
// `decimation`-th sample of the render.
namespace
{
constexpr double rate = 176400.0;
constexpr int blockSize = 128;
constexpr int decimation = 4;
constexpr int totalBlocks = (int) (0.6 * rate) / blockSize; // about 0.6 s

juce::File goldenFile()
{
    juce::String dir;
    if (const char* env = std::getenv ("TALVEX_TEST_DATA"))
        dir = env;
#ifdef TALVEX_TEST_DATA_DIR
    if (dir.isEmpty())
        dir = TALVEX_TEST_DATA_DIR;
#endif
    return juce::File (dir).getChildFile ("golden-render.f32");
}

template <class Engine>
void fixPhases (Engine& e)
{
    for (int i = 0; i < ScaffoldEngine::numPartials; ++i)
        EngineAccess::oscillators (e)[i].setPhase (0.37 * i + 0.05);
}

template <class Engine>
void pushDefaults (Engine& e)
{
    e.setDepth (0.6f);
    e.setGirth (0.5f);
    e.setHarmony (0.0f);
    e.setHarmonyQuantize (false);
    e.setCutoff (12000.0f);
    e.setResonance (1.0f);
    e.setAmpEnvelope (0.02f, 0.1f, 0.7f, 0.04f);
    e.setFilterEnvelope (0.03f, 0.15f, 0.5f, 0.1f);
    e.setEgrAmount (0.0f);
    e.setEnvWarp (0.0f);
    e.setGlideTime (0.05f);
    e.setKeyTracking (0.0f);
    e.setTilt (0.5f);
    e.setInversion (0);
    e.setOverload (0.0f);
}

// The phrase: events at block starts, as the processor applies them.
template <class Engine>
void applyEvents (Engine& e, int block)
{
    const double t = block * blockSize / rate;
    const auto at = [t] (double when) { return t >= when && t < when + blockSize / rate; };

    if (block == 0)
    {
        pushDefaults (e);
        e.noteOn (48, 0.8f);
        fixPhases (e);
    }
    if (at (0.05)) { e.setTilt (-0.7f); e.setInversion (2); e.setEnvWarp (0.4f); }
    if (at (0.10)) { e.setGlideTime (0.03f); e.noteOn (55, 1.0f); }                 // legato glide up
    if (at (0.15)) { e.setResonance (3.2f); e.setOverload (0.6f); }
    if (at (0.20))
    {
        e.setDepth (1.0f); e.setGirth (1.0f); e.setInversion (5); e.setTilt (1.0f);
        e.setKeyTracking (0.5f); e.setEgrAmount (0.5f);
    }
    if (at (0.25)) e.noteOff (55);                                                   // glide back to 48
    if (at (0.30)) { e.setCutoff (3000.0f); e.setHarmony (0.6f); e.setHarmonyQuantize (true); }
    if (at (0.35)) e.noteOff (48);                                                   // release, then idle
    if (at (0.45))
    {
        e.setEnvWarp (-0.5f); e.setGirth (0.3f); e.setInversion (1);
        e.noteOn (62, 0.6f);                                                         // fresh note
        fixPhases (e);
    }
    if (at (0.50)) { e.setResonance (3.65f); e.setOverload (0.5f); e.setTilt (-1.0f); }
}

template <class Engine>
std::vector<float> renderPhrase()
{
    // The processor sets every parameter before it prepares the engine.
    auto e = std::make_unique<Engine>();
    pushDefaults (*e);
    e->prepare (rate);

    std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);
    std::vector<float> frames;
    frames.reserve ((size_t) (totalBlocks * blockSize / decimation * 2));

    for (int b = 0; b < totalBlocks; ++b)
    {
        applyEvents (*e, b);
        e->render (left.data(), right.data(), blockSize);
        for (int i = 0; i < blockSize; i += decimation)
        {
            frames.push_back (left[(size_t) i]);
            frames.push_back (right[(size_t) i]);
        }
    }
    return frames;
}
} // namespace

struct Difference
{
    double errRms, refRms, maxErr;
};

Difference compare (const std::vector<float>& fresh, const std::vector<float>& recorded)
{
    double errSquares = 0.0, refSquares = 0.0, maxErr = 0.0;
    for (size_t i = 0; i < fresh.size(); ++i)
    {
        const double d = (double) fresh[i] - (double) recorded[i];
        errSquares += d * d;
        refSquares += (double) recorded[i] * recorded[i];
        maxErr = std::max (maxErr, std::abs (d));
    }
    const double n = (double) fresh.size();
    return { std::sqrt (errSquares / n), std::sqrt (refSquares / n), maxErr };
}

TEST (GoldenRender, PhraseMatchesRecording)
{
    const auto file = goldenFile();

    // The recording is the plain engine's.
    if (std::getenv ("TALVEX_RECORD_GOLDEN") != nullptr)
    {
        const auto plain = renderPhrase<ReferenceEngine>();
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
        for (float x : plain)
            out.writeFloat (x);
        out.flush();
        GTEST_SKIP() << "recorded " << file.getFullPathName();
    }

    ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
    juce::FileInputStream in (file);
    ASSERT_TRUE (in.openedOk());
    std::vector<float> recorded ((size_t) (file.getSize() / (juce::int64) sizeof (float)));
    for (float& x : recorded)
        x = in.readFloat();

    // Bounds for the engine: the vectorised tanh, tan and sin differ from the
    // C library by about one ulp (and the C library itself varies by CPU), and
    // the ladders' self-modulated cutoff and the phase-modulation feedback
    // carry such differences on from sample to sample; the partials are also
    // summed in lanes, in another order. Over this phrase they stay below 2e-5
    // peak and 4e-6 relative RMS; the bounds leave a wide margin (-80 dB
    // relative RMS, 1e-3 peak), while any change of what is computed (a
    // constant, a step skipped or reordered, a stale cache) moves the output
    // by a sizeable part of the signal. The plain engine uses the same ladder
    // kernels, so it differs from the recording only by the CPU's C library.
    // The phrase keeps strong feedback (resonance near 4 with much overload
    // and girth, whose delay taps are truncated to whole samples) out: there
    // the voice is chaotic, and one-ulp differences grow to full scale within
    // milliseconds, so no sample-wise comparison could hold.
    const std::pair<const char*, std::vector<float>> renders[] {
        { "engine", renderPhrase<ScaffoldEngine>() },
        { "plain engine", renderPhrase<ReferenceEngine>() },
    };
    for (const auto& [name, fresh] : renders)
    {
        SCOPED_TRACE (name);
        ASSERT_EQ (fresh.size(), recorded.size());
        for (float x : fresh)
            ASSERT_TRUE (std::isfinite (x));

        const auto d = compare (fresh, recorded);
        ASSERT_GT (d.refRms, 0.01); // the phrase is not silent
        EXPECT_LT (d.errRms / d.refRms, 1e-4) << "error RMS " << d.errRms << ", signal RMS " << d.refRms;
        EXPECT_LT (d.maxErr, 1e-3);
    }
}

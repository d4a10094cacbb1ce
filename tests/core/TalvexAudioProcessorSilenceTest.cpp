#include <gtest/gtest.h>

#include "TalvexAudioProcessorTestAccess.h"
#include "engine/ScaffoldEngineTestAccess.h"

#include <vector>

// After a long rest the processor skips the oversampler and the high-pass for
// silent blocks. That must not be audible: a note after such a rest sounds
// exactly as one after a short rest, which ran the whole chain.
namespace
{
std::vector<float> noteAfterRest (double restSeconds)
{
    auto p = makeProcessor();
    constexpr int blockSize = 512;
    p->prepareToPlay (48000.0, blockSize);
    setParameter (*p, "hpCutoff", 300.0f); // glides during the rest

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int n = 0; n < (int) (restSeconds * 48000.0) / blockSize; ++n)
    {
        p->processBlock (buffer, midi);
        for (int i = 0; i < blockSize; ++i)
            EXPECT_EQ (buffer.getSample (0, i), 0.0f);
    }

    auto& engine = ProcessorAccess::engine (*p);
    engine.noteOn (57, 0.8f);
    for (int i = 0; i < ScaffoldEngine::numPartials; ++i)
        EngineAccess::oscillators (engine)[i].setPhase (0.2 * i);

    std::vector<float> out;
    for (int n = 0; n < 20; ++n)
    {
        p->processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        out.insert (out.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + blockSize);
    }
    EXPECT_FLOAT_EQ (ProcessorAccess::hpFilterLeft (*p).getCutoffFrequency(), 300.0f);
    return out;
}
} // namespace

TEST (TalvexAudioProcessorSilence, NoteAfterLongRestMatchesShortRest)
{
    const auto shortRest = noteAfterRest (0.3);
    const auto longRest = noteAfterRest (3.0);
    ASSERT_EQ (shortRest.size(), longRest.size());

    float peak = 0.0f;
    for (size_t i = 0; i < shortRest.size(); ++i)
    {
        ASSERT_EQ (shortRest[i], longRest[i]) << "sample " << i;
        peak = std::max (peak, std::abs (shortRest[i]));
    }
    EXPECT_GT (peak, 0.01f);
}

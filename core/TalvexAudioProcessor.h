#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>
#include <vector>

#include "core/ScopeRing.h"
#include "core/engine/ScaffoldEngine.h"
#include "core/presets/PresetManager.h"

// The instrument's audio processor: one per plug-in instance.
class TalvexAudioProcessor : public juce::AudioProcessor
{
public:
    TalvexAudioProcessor();
    ~TalvexAudioProcessor() override;

    const juce::String getName() const override { return "Talvex"; }

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    // The host's bypass: the voice plays on unheard (its notes still start and
    // end), and the output fades out and back in instead of stepping.
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;

    double getTailLengthSeconds() const override { return 10.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    juce::MidiKeyboardState keyboardState;

private:
    ScaffoldEngine engine;
    juce::dsp::StateVariableTPTFilter<float> hpFilterLeft;
    juce::dsp::StateVariableTPTFilter<float> hpFilterRight;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampling;

public:
    juce::AudioProcessorValueTreeState apvts;
    PresetManager presetManager;

private:
    std::atomic<float>* depthParam = nullptr;
    std::atomic<float>* girthParam = nullptr;
    std::atomic<float>* harmonyParam = nullptr;
    std::atomic<float>* gainParam = nullptr;
    std::atomic<float>* cutoffParam = nullptr;
    std::atomic<float>* resParam = nullptr;
    std::atomic<float>* attackParam = nullptr;
    std::atomic<float>* decayParam = nullptr;
    std::atomic<float>* sustainParam = nullptr;
    std::atomic<float>* releaseParam = nullptr;
    std::atomic<float>* filterAttackParam = nullptr;
    std::atomic<float>* filterDecayParam = nullptr;
    std::atomic<float>* filterSustainParam = nullptr;
    std::atomic<float>* filterReleaseParam = nullptr;
    std::atomic<float>* egrAmountParam = nullptr;
    std::atomic<float>* envWarpParam = nullptr;
    std::atomic<float>* glideTimeParam = nullptr;
    std::atomic<float>* tiltParam = nullptr;
    std::atomic<float>* hpCutoffParam = nullptr;
    std::atomic<float>* kbTrackParam = nullptr;
    std::atomic<float>* filterOverloadParam = nullptr;
    std::atomic<float>* harmonyQuantizeParam = nullptr;

    double oversampledSampleRate = 44100.0;

public:
    // The output as the editor's scope shows it.
    ScopeRing scope;

private:
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> hpCutoffSmoothed;

    // "inversion" is read as an integer; its object is looked up once, here,
    // so the audio thread does no string look-up.
    juce::AudioParameterInt* inversionParam = nullptr;

    // Stand-ins for a gain or high-pass cutoff that is not a finite number.
    float gainDefault = 0.5f;
    float hpCutoffDefault = 35.0f;

    // Host rates the voice is made for, with a wide margin: below, ramps and
    // filters degenerate; above, ramp lengths in samples would overflow.
    static constexpr double lowestRate = 1000.0, highestRate = 1.0e7;

    // The block size the oversampler was prepared for; 0 before preparation
    // and after one at an unusable rate.
    int preparedBlockSize = 0;

    // The gain last applied, where the next block's ramp starts.
    float appliedGain = 0.5f;

    // The gain across one block: from its value at the last block's end to its
    // value now, reached at the block's end.
    struct BlockGain
    {
        float start, end;
        int numSamples;
        float at (int position) const noexcept;
    };

    // The output's fade for bypass and All Sound Off: the level last applied,
    // its step per host sample, and what it heads for.
    float outputLevel = 1.0f;
    float outputFadeStep = 1.0f;
    bool bypassed = false;
    bool soundOffPending = false; // silence the voice once faded out
    static constexpr double outputFadeSeconds = 0.005;

    void renderBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages);
    void applyOutputFade (juce::dsp::AudioBlock<float> block) noexcept;
    void silenceVoice() noexcept;
    static bool actsOnVoice (const juce::uint8* data, int numBytes) noexcept;
    void applyEvent (const juce::uint8* data) noexcept;
    void renderSpan (juce::dsp::AudioBlock<float> whole, int from, int to, const BlockGain& gain);
    void setEngineParameters() noexcept;
    void renderChunk (juce::dsp::AudioBlock<float> block, float startGain, float endGain);
    float highPassCutoffTarget() const noexcept;
    void setHighPassCutoff (float cutoff) noexcept;
    void clearHighPassAtRest() noexcept;
    void writeScope (juce::dsp::AudioBlock<float> block) noexcept;
    void renderQuietChunk (juce::dsp::AudioBlock<float> block);

    // Host samples in a row that left the whole chain silent (idle voice, exact
    // zeros out). Past quietThreshold the down-sampler's memories have decayed
    // to zero (denormals are flushed), so silent blocks skip the oversampler and
    // the high-pass, which would only turn zeros into zeros.
    static constexpr int quietThreshold = 1 << 16;
    int quietSamples = 0;
    std::vector<float> quietScratch; // the idle engine's 4x output, sized in prepareToPlay

    friend struct TalvexAudioProcessorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TalvexAudioProcessor)
};

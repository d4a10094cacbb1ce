#include "core/TalvexAudioProcessor.h"

#include "core/ParameterLayout.h"
#include "core/ParameterState.h"
#include "editor/TalvexAudioProcessorEditor.h"

#include <cmath>

namespace
{
int getInversionIndex (juce::AudioProcessorValueTreeState& state)
{
    if (auto* inversion = dynamic_cast<juce::AudioParameterInt*> (state.getParameter ("inversion")))
        return inversion->get();
    return 0;
}

float defaultValueOf (juce::AudioProcessorValueTreeState& state, const juce::String& id)
{
    auto* parameter = state.getParameter (id);
    return state.getParameterRange (id).convertFrom0to1 (parameter->getDefaultValue());
}

const juce::Identifier presetNameProperty { "metaLoadedPresetName" };
} // namespace

TalvexAudioProcessor::TalvexAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "PARAMETERS", createParameterLayout()),
      presetManager (apvts, "The Talvex", "Orvanta", ".talvex")
{
    oversampling = std::make_unique<juce::dsp::Oversampling<float>> (
        2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);

    depthParam = apvts.getRawParameterValue ("depth");
    girthParam = apvts.getRawParameterValue ("girth");
    harmonyParam = apvts.getRawParameterValue ("harmony");
    gainParam = apvts.getRawParameterValue ("gain");
    cutoffParam = apvts.getRawParameterValue ("cutoff");
    resParam = apvts.getRawParameterValue ("res");
    attackParam = apvts.getRawParameterValue ("attack");
    decayParam = apvts.getRawParameterValue ("decay");
    sustainParam = apvts.getRawParameterValue ("sustain");
    releaseParam = apvts.getRawParameterValue ("release");
    filterAttackParam = apvts.getRawParameterValue ("filterAttack");
    filterDecayParam = apvts.getRawParameterValue ("filterDecay");
    filterSustainParam = apvts.getRawParameterValue ("filterSustain");
    filterReleaseParam = apvts.getRawParameterValue ("filterRelease");
    egrAmountParam = apvts.getRawParameterValue ("egrAmount");
    envWarpParam = apvts.getRawParameterValue ("envWarp");
    glideTimeParam = apvts.getRawParameterValue ("glideTime");
    tiltParam = apvts.getRawParameterValue ("tilt");
    hpCutoffParam = apvts.getRawParameterValue ("hpCutoff");
    kbTrackParam = apvts.getRawParameterValue ("kbTrack");
    filterOverloadParam = apvts.getRawParameterValue ("filterOverload");
    harmonyQuantizeParam = apvts.getRawParameterValue ("harmonyQuantize");

    inversionParam = dynamic_cast<juce::AudioParameterInt*> (apvts.getParameter ("inversion"));
    jassert (inversionParam != nullptr);

    gainDefault = defaultValueOf (apvts, "gain");
    hpCutoffDefault = defaultValueOf (apvts, "hpCutoff");
}

void TalvexAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const int maxBlock = juce::jmax (1, maximumExpectedSamplesPerBlock);
    oversampling->initProcessing ((size_t) maxBlock);
    preparedBlockSize = maxBlock;
    quietScratch.assign ((size_t) maxBlock * 8u, 0.0f);
    quietSamples = 0;

    oversampledSampleRate = (double) oversampling->getOversamplingFactor() * sampleRate;
    engine.prepare (oversampledSampleRate);

    const juce::dsp::ProcessSpec filterSpec { oversampledSampleRate, (juce::uint32) maxBlock * 4u, 1 };
    hpFilterLeft.prepare (filterSpec);
    hpFilterRight.prepare (filterSpec);
    hpFilterLeft.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    hpFilterRight.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    hpFilterLeft.reset();
    hpFilterRight.reset();

    hpCutoffSmoothed.reset (oversampledSampleRate, 0.02);
    float hpCutoff = hpCutoffParam->load();
    if (! std::isfinite (hpCutoff))
        hpCutoff = hpCutoffDefault;
    hpCutoffSmoothed.setCurrentAndTargetValue (hpCutoff);

    engine.setTilt (tiltParam->load());
    engine.setInversion (getInversionIndex (apvts));

    appliedGain = gainParam->load();
    if (! std::isfinite (appliedGain))
        appliedGain = gainDefault;
}

void TalvexAudioProcessor::releaseResources()
{
    oversampling->reset();
    quietSamples = 0;
}

bool TalvexAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void TalvexAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;

    buffer.clear();
    const int numSamples = buffer.getNumSamples();

    // Nothing to render into before preparation or without both channels.
    if (preparedBlockSize <= 0 || buffer.getNumChannels() < 2)
        return;

    engine.setDepth (depthParam->load());
    engine.setGirth (girthParam->load());
    engine.setHarmony (harmonyParam->load());
    engine.setHarmonyQuantize (harmonyQuantizeParam->load() > 0.5f);
    engine.setCutoff (cutoffParam->load());
    engine.setAmpEnvelope (attackParam->load(), decayParam->load(), sustainParam->load(), releaseParam->load());
    engine.setFilterEnvelope (filterAttackParam->load(), filterDecayParam->load(),
                              filterSustainParam->load(), filterReleaseParam->load());
    engine.setEgrAmount (egrAmountParam->load());
    engine.setEnvWarp (envWarpParam->load());
    engine.setGlideTime (glideTimeParam->load());
    engine.setKeyTracking (kbTrackParam->load());
    engine.setTilt (tiltParam->load());
    engine.setInversion (inversionParam->get());
    engine.setOverload (filterOverloadParam->load());

    // A cutoff that is not a number would poison the filters for good.
    float hpCutoff = hpCutoffParam->load();
    if (! std::isfinite (hpCutoff))
        hpCutoff = hpCutoffDefault;
    hpCutoffSmoothed.setTargetValue (hpCutoff);

    keyboardState.processNextMidiBuffer (midiMessages, 0, numSamples, true);

    // Every note event takes effect before the first sample, in buffer order.
    // The raw bytes are read so that no message object (which allocates for
    // long sysex) is built on the audio thread.
    for (const auto metadata : midiMessages)
    {
        if (metadata.numBytes < 3)
            continue;
        const auto status = metadata.data[0] & 0xf0;
        const int note = metadata.data[1] & 0x7f;
        const int velocity = metadata.data[2] & 0x7f;

        if (status == 0x90 && velocity > 0)
            engine.noteOn (note, (float) velocity * (1.0f / 127.0f));
        else if (status == 0x80 || status == 0x90)
            engine.noteOff (note);
    }

    engine.setResonance (resParam->load());

    float gain = gainParam->load();
    if (! std::isfinite (gain))
        gain = gainDefault;

    // A host that sends more than it announced is served in prepared-size
    // pieces, which the oversampler's buffers can hold.
    // The oversampler is made for exactly two channels.
    // The gain ramps across the block from the last block's value, so that
    // automating it does not step at every block.
    const float startGain = appliedGain;
    appliedGain = gain;
    const auto gainAt = [&] (int position)
    {
        return position >= numSamples ? gain : startGain + (gain - startGain) * ((float) position / (float) numSamples);
    };

    const auto whole = juce::dsp::AudioBlock<float> (buffer).getSubsetChannelBlock (0, 2);
    if (numSamples <= preparedBlockSize)
    {
        renderChunk (whole, startGain, gain);
        return;
    }
    for (int start = 0; start < numSamples; start += preparedBlockSize)
    {
        const int length = juce::jmin (preparedBlockSize, numSamples - start);
        renderChunk (whole.getSubBlock ((size_t) start, (size_t) length), gainAt (start), gainAt (start + length));
    }
}

// Setting the cutoff a filter already has recomputes the same coefficients
// (and costs a tan), so only a moving cutoff is set.
void TalvexAudioProcessor::setHighPassCutoff (float cutoff) noexcept
{
    if (cutoff != hpFilterLeft.getCutoffFrequency())
        hpFilterLeft.setCutoffFrequency (cutoff);
    if (cutoff != hpFilterRight.getCutoffFrequency())
        hpFilterRight.setCutoffFrequency (cutoff);
}

// A voice at rest starts its next note into clean filters. (A zero amplitude
// alone is no rest: with sustain 0 the ladders still ring.)
void TalvexAudioProcessor::clearHighPassAtRest() noexcept
{
    if (engine.isIdle())
    {
        hpFilterLeft.reset();
        hpFilterRight.reset();
    }
}

void TalvexAudioProcessor::writeScope (juce::dsp::AudioBlock<float> block) noexcept
{
    scope.write (block.getChannelPointer (0), block.getChannelPointer (1), block.getNumSamples());
}

void TalvexAudioProcessor::renderChunk (juce::dsp::AudioBlock<float> block, float startGain, float endGain)
{
    if (quietSamples >= quietThreshold && engine.isIdle())
    {
        renderQuietChunk (block);
        return;
    }

    auto upsampled = oversampling->processSamplesUp (block);
    const int numUp = (int) upsampled.getNumSamples();
    float* left = upsampled.getChannelPointer (0);
    float* right = upsampled.getChannelPointer (1);

    engine.render (left, right, numUp);

    for (int i = 0; i < numUp; ++i)
    {
        setHighPassCutoff (hpCutoffSmoothed.getNextValue());
        left[i] = hpFilterLeft.processSample (0, left[i]);
        right[i] = hpFilterRight.processSample (0, right[i]);
    }
    clearHighPassAtRest();

    oversampling->processSamplesDown (block);
    const int numSamples = (int) block.getNumSamples();
    if (startGain == endGain)
    {
        block.multiplyBy (endGain);
    }
    else
    {
        float* channels[] { block.getChannelPointer (0), block.getChannelPointer (1) };
        juce::AudioBuffer<float> (channels, 2, numSamples).applyGainRamp (0, numSamples, startGain, endGain);
    }

    const float* outLeft = block.getChannelPointer (0);
    const float* outRight = block.getChannelPointer (1);
    bool silent = engine.isIdle() && engine.currentAmplitude == 0.0f;
    for (int i = 0; i < numSamples && silent; ++i)
        silent = outLeft[i] == 0.0f && outRight[i] == 0.0f;
    quietSamples = silent ? juce::jmin (quietSamples + numSamples, quietThreshold) : 0;

    writeScope (block);
}

// A silent block of a voice at rest: the engine still runs (its smoothers and
// voice reset move on), the high-pass cutoff glides on, and the output, which
// the full chain would make exact zeros, stays as cleared.
void TalvexAudioProcessor::renderQuietChunk (juce::dsp::AudioBlock<float> block)
{
    const int numSamples = (int) block.getNumSamples();
    const int numUp = numSamples * (int) oversampling->getOversamplingFactor();
    float* left = quietScratch.data();
    float* right = left + quietScratch.size() / 2;

    engine.render (left, right, numUp);

    for (int i = 0; i < numUp && hpCutoffSmoothed.isSmoothing(); ++i)
        hpCutoffSmoothed.getNextValue();
    if (numUp > 0)
        setHighPassCutoff (hpCutoffSmoothed.getCurrentValue());
    clearHighPassAtRest();

    block.clear();
    writeScope (block);
}

juce::AudioProcessorEditor* TalvexAudioProcessor::createEditor()
{
    return new TalvexAudioProcessorEditor (*this);
}

void TalvexAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    state.setProperty (presetNameProperty, presetManager.currentPresetName, nullptr);

    destData.reset();
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void TalvexAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    auto xml = talvex::parseStateBlob (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (apvts.state.getType().toString()))
        return;

    const auto restored = juce::ValueTree::fromXml (*xml);
    talvex::replaceParameterState (apvts, restored);

    if (restored.hasProperty (presetNameProperty))
        presetManager.setCurrentPresetName (restored.getProperty (presetNameProperty).toString());
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TalvexAudioProcessor();
}

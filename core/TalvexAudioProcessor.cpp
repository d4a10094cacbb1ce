#include "core/TalvexAudioProcessor.h"

#include "core/ParameterLayout.h"
#include "core/ParameterState.h"
#include "editor/TalvexAudioProcessorEditor.h"

#include <cmath>

namespace
{
float defaultValueOf (juce::AudioProcessorValueTreeState& state, const juce::String& id)
{
    auto* parameter = state.getParameter (id);
    return state.getParameterRange (id).convertFrom0to1 (parameter->getDefaultValue());
}

const juce::Identifier presetNameProperty { "metaLoadedPresetName" };

// The controllers a host's panic sends.
constexpr juce::uint8 allSoundOff = 120;
constexpr juce::uint8 allNotesOff = 123;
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
    // At a rate that is not a number, not positive or absurd (1 Hz) the
    // smoothers and filters would compute nonsense, up to NaN: play silence.
    if (! (sampleRate >= lowestRate && sampleRate <= highestRate))
    {
        preparedBlockSize = 0;
        return;
    }

    const int maxBlock = juce::jmax (1, maximumExpectedSamplesPerBlock);
    oversampling->initProcessing ((size_t) maxBlock);
    preparedBlockSize = maxBlock;
    quietScratch.assign ((size_t) maxBlock * 8u, 0.0f);
    quietSamples = 0;

    oversampledSampleRate = (double) oversampling->getOversamplingFactor() * sampleRate;
    // The engine's smoothers start at the parameters' values.
    setEngineParameters();
    engine.prepare (oversampledSampleRate);

    const juce::dsp::ProcessSpec filterSpec { oversampledSampleRate, (juce::uint32) maxBlock * 4u, 1 };
    hpFilterLeft.prepare (filterSpec);
    hpFilterRight.prepare (filterSpec);
    hpFilterLeft.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    hpFilterRight.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    hpFilterLeft.reset();
    hpFilterRight.reset();

    hpCutoffSmoothed.reset (oversampledSampleRate, 0.02);
    hpCutoffSmoothed.setCurrentAndTargetValue (highPassCutoffTarget());

    appliedGain = gainParam->load();
    if (! std::isfinite (appliedGain))
        appliedGain = gainDefault;

    outputFadeStep = (float) (1.0 / juce::jmax (1.0, outputFadeSeconds * sampleRate));
    outputLevel = 1.0f;
    soundOffPending = false;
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
    bypassed = false;
    renderBlock (buffer, midiMessages);
}

void TalvexAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    bypassed = true;
    renderBlock (buffer, midiMessages);
}

void TalvexAudioProcessor::renderBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;

    buffer.clear();
    const int numSamples = buffer.getNumSamples();

    // Nothing to render into before preparation or without both channels.
    if (preparedBlockSize <= 0 || buffer.getNumChannels() < 2)
        return;

    setEngineParameters();
    hpCutoffSmoothed.setTargetValue (highPassCutoffTarget());

    // Key events queued from other threads have no time of their own: asked
    // to place them within one sample, the keyboard state puts them all at
    // sample 0, after the host's events there.
    keyboardState.processNextMidiBuffer (midiMessages, 0, 1, true);

    float gain = gainParam->load();
    if (! std::isfinite (gain))
        gain = gainDefault;

    // The oversampler is made for exactly two channels.
    const auto whole = juce::dsp::AudioBlock<float> (buffer).getSubsetChannelBlock (0, 2);
    if (numSamples == 0)
    {
        // No sample to ramp the gain over: the next block starts where this one found it.
        for (const auto metadata : midiMessages)
            if (actsOnVoice (metadata.data, metadata.numBytes))
                applyEvent (metadata.data);
        renderChunk (whole, appliedGain, appliedGain);
        return;
    }

    // The gain ramps across the block from the last block's value, so that
    // automating it does not step at every block.
    const BlockGain blockGain { appliedGain, gain, numSamples };
    appliedGain = gain;

    // Each event takes effect at its own sample (four oversampled samples
    // each), events at one sample in the buffer's order. The raw bytes are read
    // so that no message object (which allocates for long sysex) is built on
    // the audio thread.
    int position = 0;
    for (const auto metadata : midiMessages)
    {
        if (! actsOnVoice (metadata.data, metadata.numBytes))
            continue;
        // An event past the block's end (a host's fault) belongs to its last sample.
        const int at = juce::jlimit (position, numSamples - 1, metadata.samplePosition);
        renderSpan (whole, position, at, blockGain);
        position = at;
        applyEvent (metadata.data);
    }
    renderSpan (whole, position, numSamples, blockGain);
}

float TalvexAudioProcessor::BlockGain::at (int position) const noexcept
{
    return position >= numSamples ? end : start + (end - start) * ((float) position / (float) numSamples);
}

// A host that sends more than it announced is served in prepared-size
// pieces, which the oversampler's buffers can hold.
void TalvexAudioProcessor::renderSpan (juce::dsp::AudioBlock<float> whole, int from, int to, const BlockGain& gain)
{
    for (int start = from; start < to; start += preparedBlockSize)
    {
        const int length = juce::jmin (preparedBlockSize, to - start);
        renderChunk (whole.getSubBlock ((size_t) start, (size_t) length), gain.at (start), gain.at (start + length));
    }
}

// Note-on, note-off and the two controllers a host's panic sends; every
// other message has no effect.
bool TalvexAudioProcessor::actsOnVoice (const juce::uint8* data, int numBytes) noexcept
{
    if (numBytes < 3)
        return false;
    const auto status = data[0] & 0xf0;
    return status == 0x80 || status == 0x90 || (status == 0xb0 && (data[1] == allNotesOff || data[1] == allSoundOff));
}

void TalvexAudioProcessor::applyEvent (const juce::uint8* data) noexcept
{
    const auto status = data[0] & 0xf0;
    const int note = data[1] & 0x7f;
    const int velocity = data[2] & 0x7f;

    if (status == 0x90 && velocity > 0)
    {
        // A note after a panic starts from a voice at rest, however far the fade got.
        if (soundOffPending)
            silenceVoice();
        engine.noteOn (note, (float) velocity * (1.0f / 127.0f));
    }
    else if (status == 0x80 || status == 0x90)
    {
        engine.noteOff (note);
    }
    else
    {
        engine.releaseAllKeys();
        soundOffPending = soundOffPending || data[1] == allSoundOff;
    }
}

// Steps the fade one host sample at a time towards silence (bypassed, or an
// All Sound Off under way) or full level; at full level it costs nothing.
void TalvexAudioProcessor::applyOutputFade (juce::dsp::AudioBlock<float> block) noexcept
{
    const float target = bypassed || soundOffPending ? 0.0f : 1.0f;
    if (outputLevel == 1.0f && target == 1.0f)
        return;

    float* left = block.getChannelPointer (0);
    float* right = block.getChannelPointer (1);
    for (size_t i = 0; i < block.getNumSamples(); ++i)
    {
        outputLevel = target > outputLevel ? juce::jmin (outputLevel + outputFadeStep, 1.0f)
                                           : juce::jmax (outputLevel - outputFadeStep, 0.0f);
        left[i] *= outputLevel;
        right[i] *= outputLevel;
    }

    if (soundOffPending && outputLevel == 0.0f)
        silenceVoice();
}

// The voice stops, and with it what the filters still hold of it: the fade
// comes back up over exact silence.
void TalvexAudioProcessor::silenceVoice() noexcept
{
    engine.silence();
    oversampling->reset();
    hpFilterLeft.reset();
    hpFilterRight.reset();
    soundOffPending = false;
}

// A cutoff that is not a number would poison the filters for good.
float TalvexAudioProcessor::highPassCutoffTarget() const noexcept
{
    const float hpCutoff = hpCutoffParam->load();
    return std::isfinite (hpCutoff) ? hpCutoff : hpCutoffDefault;
}

void TalvexAudioProcessor::setEngineParameters() noexcept
{
    engine.setDepth (depthParam->load());
    engine.setGirth (girthParam->load());
    engine.setHarmony (harmonyParam->load());
    engine.setHarmonyQuantize (harmonyQuantizeParam->load() > 0.5f);
    engine.setCutoff (cutoffParam->load());
    engine.setResonance (resParam->load());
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

    // The block is cleared: the up-sampler runs on it only to hand over the
    // buffer that the engine renders into and the down-sampler reads (JUCE's
    // oversampler gives no other access to it). Fed only zeros, its own state
    // stays zero.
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
    applyOutputFade (block);

    const float* outLeft = block.getChannelPointer (0);
    const float* outRight = block.getChannelPointer (1);
    bool silent = engine.isIdle() && engine.getCurrentAmplitude() == 0.0f;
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

    // Nothing sounds, so the fade has nothing to fade.
    outputLevel = bypassed ? 0.0f : 1.0f;
    soundOffPending = false;

    block.clear();
    writeScope (block);
}

TalvexAudioProcessor::~TalvexAudioProcessor()
{
    // A host may destroy the instance with its window still open; the window's
    // timers and attachments would then read what is destroyed here.
    if (auto* editor = getActiveEditor())
    {
        if (auto* ours = dynamic_cast<TalvexAudioProcessorEditor*> (editor))
            ours->detachFromProcessor();

        editorBeingDeleted (editor);
    }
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

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

#include "BodySaturator.h"
#include "HarmonicScaffold.h"
#include "ModulatedAllpassChain.h"
#include "TanhLadder.h"
#include "WavetableOscillator.h"

using EngineSmoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

// One partial's smoothed targets and its Haas delay line.
struct PartialSlot
{
    static constexpr int delaySize = 16384;

    EngineSmoother level;
    EngineSmoother shape;
    EngineSmoother gainLeft;
    EngineSmoother gainRight;
    float delay[delaySize] {};
    int delayWritePos = 0;
    int delayLength = 0;

    // Samples written since the ring was last cleared (at most delaySize):
    // writes start at index 0 after a clear, so only this span needs clearing.
    int delayUsed = 0;
};

// The single voice: seven scaffold partials at one pitch, last-note priority,
// legato glide, amplitude and filter envelopes. All storage is inline, so the
// object is large (keep it on the heap or inside another heap object).
class ScaffoldEngine
{
public:
    static constexpr int numPartials = 7;
    static constexpr int maxKeys = 16;

    ScaffoldEngine() = default;
    ScaffoldEngine (const ScaffoldEngine&) = delete;
    ScaffoldEngine& operator= (const ScaffoldEngine&) = delete;

    void prepare (double newSampleRate) noexcept;

    void noteOn (int key, float velocity) noexcept;
    void noteOff (int key) noexcept;
    // Every key let go at once (a host's All Notes Off): the voice releases at its pitch.
    void releaseAllKeys() noexcept;
    // The voice stops where it is and rests (a host's All Sound Off).
    void silence() noexcept;
    float noteToFrequency (int note) const noexcept;

    void setDepth (float value) noexcept;
    void setGirth (float value) noexcept;
    void setHarmony (float value) noexcept;
    void setHarmonyQuantize (bool value) noexcept;
    void setCutoff (float hz) noexcept;
    void setResonance (float value) noexcept;
    void setAmpEnvelope (float attack, float decay, float sustain, float release) noexcept;
    void setFilterEnvelope (float attack, float decay, float sustain, float release) noexcept;
    void setEgrAmount (float value) noexcept;
    void setEnvWarp (float value) noexcept;
    void setGlideTime (float seconds) noexcept;
    void setKeyTracking (float value) noexcept;
    void setTilt (float value) noexcept;
    void setInversion (int value) noexcept;
    void setOverload (float value) noexcept;

    void render (float* left, float* right, int numSamples) noexcept;
    void updateScaffold() noexcept;

    // Nothing sounds and nothing is left to fade: the voice is at rest.
    bool isIdle() const noexcept { return ! ampEnvelope.isActive() && tailSamplesLeft == 0; }

    // Velocity times the amplitude envelope at the last rendered sample.
    float getCurrentAmplitude() const noexcept { return currentAmplitude; }

    static float snapHarmony (float value) noexcept;
    static float tiltWeight (float harmonic, float tilt) noexcept;
    static float fold (float y) noexcept;

    static const float partialDelaySeconds[numPartials];
    static const float partialDriftRates[numPartials];

private:
    // The tests read and set the state below through this one friend; the
    // render loop's partial lanes work on it directly.
    friend struct ScaffoldEngineTestAccess;
    friend class PartialLanes;

    double sampleRate = 44100.0;
    float stereoLfoPhase = 0.0f;
    float stereoLfoIncrement = 0.0f;
    float declickSamples = 44.1f;
    float driftPhase[numPartials] {};
    float cutoff = 20000.0f;
    EngineSmoother cutoffSmoothed { 20000.0f };
    EngineSmoother glideFrequency;
    EngineSmoother depthSmoothed;
    EngineSmoother girthSmoothed;
    EngineSmoother overloadSmoothed;
    float maxCutoff = 21000.0f;
    float depth = 0.0f;
    float girth = 0.0f;
    float harmony = 0.0f;
    bool harmonyQuantize = false;
    float envWarp = 0.0f;
    float egrAmount = 0.0f;
    float glideTime = 0.05f;
    float appliedGlideTime = 0.003f;
    int currentInversion = 0;
    float tilt = 0.0f;
    int inversion = 0;
    EngineSmoother tiltSmoothed;
    EngineSmoother inversionSmoothed;
    float keyTracking = 0.0f;
    float overload = 0.0f;
    float resonance = 1.0f;

    // Parameters that would step audibly when they jump while a note holds
    // ramp like the cutoff: they are stepped every sample, sounding or not.
    EngineSmoother resonanceSmoothed { 1.0f };
    EngineSmoother egrAmountSmoothed;
    EngineSmoother keyTrackingSmoothed;
    EngineSmoother sustainSmoothed { 0.8f };
    double lastOutputLeft = 0.0;
    double lastOutputRight = 0.0;
    juce::ADSR::Parameters ampParams { 0.1f, 0.3f, 0.8f, 0.5f };
    float ampAttack = 0.1f;
    juce::ADSR::Parameters filterParams { 0.1f, 0.3f, 0.7f, 0.5f };
    float partialRatio[numPartials] { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f };
    float partialHarmonic[numPartials] { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f };
    EngineSmoother velocitySmoothed;
    float currentAmplitude = 0.0f;
    int64_t samplesSinceNoteStart = 0;
    juce::ADSR ampEnvelope;
    juce::ADSR filterEnvelope;
    int noteStack[maxKeys] {};
    int noteCount = 0;
    HarmonicScaffold scaffold;
    BodySaturator body;
    ModulatedAllpassChain allpass;
    TanhLadder ladderLeft;
    TanhLadder ladderRight;
    WavetableOscillator oscillators[numPartials];
    PartialSlot partials[numPartials];

    // juce::ADSR recomputes its release rate from the sustain level whenever it
    // gets parameters, which would override the rate noteOff derived from the
    // level at note-off. While an envelope releases it gets no new parameters.
    bool ampReleasing = false;
    bool filterReleasing = false;

    // At high resonance the ladders ring on their own after the amplitude
    // envelope has ended; cutting them at the voice reset would click. Ladders
    // whose state reaches ringThreshold keep running on silence (at their last
    // cutoffs) through a fade of tailFadeSamples, and the reset waits for its end.
    static constexpr float ringThreshold = 1.0e-3f;
    static constexpr double tailFadeSeconds = 0.025;
    static constexpr double tailFadePeriods = 4.0;
    int tailFadeSamples = 1;
    int tailSamplesLeft = 0;
    float ladderCutoffLeft = 20000.0f, ladderCutoffRight = 20000.0f;

    // Fresh notes' start phases; one generator per engine, seeded per
    // instance, as instances run on parallel threads.
    juce::Random random;

    // Also used by the tests' plain per-sample render of the same voice.
    void resetVoice() noexcept;
    void applyEnvelopeParameters (float warpFactor) noexcept;
    void resetVoiceKeepingRing() noexcept;
    void takeOverRing() noexcept;
    int tailFadeLength (float lowestCutoff) const noexcept;
    float tailGain (int samplesLeft) const noexcept;

    void renderIdleBlock (float* left, float* right, int numSamples) noexcept;
    template <bool phaseModulated>
    void renderVoice (float* left, float* right, int numSamples) noexcept;
    float keyTrackingFactor (float pitch) noexcept;

    // What may have moved since a block's last sample: the envelopes'
    // parameters (a release ending), the partials' harmonic numbers and
    // levels (the scaffold changing, or their smoothers still running).
    struct SampleChanges
    {
        bool envelopes = true, harmonics = true, levelsMoving = true;
        float levels[numPartials] {}; // as last stepped

        void scaffoldMoved() noexcept { harmonics = levelsMoving = true; }
    };
    struct ChannelCutoffs { float left, right; };
    struct TapOffsets { int left, right; };
    struct FoldAmounts { float drive, mix; };

    // The steps of a sounding sample, in renderVoice's order.
    bool stepInversion() noexcept;
    void stepEnvelopes (SampleChanges&, float& amp, float& filter) noexcept;
    template <class Ladders, class Output>
    void restSample (Ladders&, const Output&, int i, bool wasSounding, float* left, float* right) noexcept;
    float filterCutoff (float smoothedCutoff, float pitch, float filterLevel) noexcept;
    ChannelCutoffs stereoCutoffs (float filterHz, float smoothedGirth) const noexcept;
    TapOffsets stepStereoLfo (float smoothedGirth) noexcept;
    bool stepPartialAmplitudes (float smoothedTilt, SampleChanges&) noexcept;
    FoldAmounts stepOverloadAmounts() noexcept;

    // Caches of values that only change when their inputs do; each holds the
    // inputs it was computed from, so a hit gives exactly the fresh result.
    struct ScaffoldInputs
    {
        float depth, girth, harmony;
        int inversion;
    };
    struct Caches
    {
        ScaffoldInputs scaffoldInputs {};
        bool scaffoldTargetsValid = false; // false whenever the partial targets were set elsewhere

        juce::ADSR::Parameters ampApplied { -1.0f, -1.0f, -1.0f, -1.0f };
        juce::ADSR::Parameters filterApplied { -1.0f, -1.0f, -1.0f, -1.0f };

        float keyTrackingPitch = -1.0f, keyTrackingAmount = -1.0f, keyTrackingValue = 1.0f;

        float weightTilt = 0.0f;
        float weightHarmonic[numPartials] {};
        float tiltWeights[numPartials] {};
        bool tiltWeightsValid = false;

        float ampLevels[numPartials] {};
        float partialAmps[numPartials] {};
        bool partialAmpsValid = false;

        float overloadInput = -1.0f, overloadDrive = 1.0f, overloadMix = 0.0f;
    };
    Caches cache;
};

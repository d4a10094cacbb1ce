// The render loop of ScaffoldEngine, apart from the voice's notes, setters and
// scaffold (ScaffoldEngine.cpp): one class in two files, as the loop and the
// small steps it inlines are a unit of their own and most of the class's code.
#include "ScaffoldEngine.h"

#include "LadderSchedule.h"
#include "PartialLanes.h"
#include "VectorMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using enginemath::piF;
using enginemath::twoPiF;

inline bool sameParameters (const juce::ADSR::Parameters& a, const juce::ADSR::Parameters& b) noexcept
{
    return a.attack == b.attack && a.decay == b.decay && a.sustain == b.sustain && a.release == b.release;
}

// Steps a smoother n times; once it stands still further steps change nothing.
inline void stepSmoother (EngineSmoother& s, int n) noexcept
{
    for (int i = 0; i < n && s.isSmoothing(); ++i)
        s.getNextValue();
}
} // namespace

const float ScaffoldEngine::partialDriftRates[numPartials] { 0.052f, 0.067f, 0.083f, 0.097f, 0.112f, 0.131f, 0.149f };

float ScaffoldEngine::tiltWeight (float harmonic, float tilt) noexcept
{
    if (tilt < 0.0f)
        return std::exp ((harmonic - 1.0f) * tilt * 0.38f);

    if (! (tilt > 0.0f))
        return 1.0f;

    float w;
    if (std::abs (harmonic - 1.0f) < 0.01f)
        w = juce::jmax (1.0f - 0.9f * tilt, 0.05f);
    else if (harmonic <= 3.01f)
        w = 1.0f - ((4.0f - harmonic) / 3.0f) * (0.55f * tilt);
    else
        w = std::pow (harmonic - 1.0f, 0.6f) * tilt * 0.22f + 1.0f;

    if (std::abs (harmonic - 6.0f) < 0.01f)
        w *= 1.0f - 0.25f * tilt;
    else if (std::abs (harmonic - 7.0f) < 0.01f)
        w *= 1.0f - 0.65f * tilt;

    return juce::jmax (w, 0.01f);
}

float ScaffoldEngine::fold (float y) noexcept
{
    if (! std::isfinite (y))
        return 0.0f;

    // The reflection has period 4; reduce large values so the loop stays short.
    if (std::abs (y) > 16.0f)
        y = std::fmod (y, 4.0f);

    while (y > 1.0f || y < -1.0f)
        y = y > 1.0f ? 2.0f - y : -2.0f - y;

    return y;
}

// Applying the parameters an envelope already has changes nothing (only
// noteOff sets a rate of its own, and a releasing envelope gets none), so
// the envelopes are only given parameters that differ from their present ones.
void ScaffoldEngine::applyEnvelopeParameters (float warpFactor) noexcept
{
    const auto apply = [warpFactor] (juce::ADSR& envelope, const juce::ADSR::Parameters& params,
                                     juce::ADSR::Parameters& applied, bool releasing) noexcept
    {
        if (releasing)
            return;
        auto p = params;
        p.attack = juce::jmax (warpFactor * params.attack, 0.001f);
        if (! sameParameters (p, applied))
        {
            envelope.setParameters (p);
            applied = p;
        }
    };

    auto amp = ampParams;
    amp.sustain = sustainSmoothed.getCurrentValue();
    apply (ampEnvelope, amp, cache.ampApplied, ampReleasing);
    apply (filterEnvelope, filterParams, cache.filterApplied, filterReleasing);
}

float ScaffoldEngine::keyTrackingFactor (float pitch) noexcept
{
    // Without tracking, 2^(0 log2 (pitch / 440)) is exactly 1 wherever the log is
    // finite: no pow and log each sample while a glide moves pitch.
    const float amount = keyTrackingSmoothed.getCurrentValue();
    const float ratio = pitch / 440.0f;
    if (amount == 0.0f && ratio > 0.0f && ratio <= std::numeric_limits<float>::max())
        return 1.0f;

    if (pitch == cache.keyTrackingPitch && amount == cache.keyTrackingAmount)
        return cache.keyTrackingValue;

    cache.keyTrackingPitch = pitch;
    cache.keyTrackingAmount = amount;
    cache.keyTrackingValue = pitch > 0.0f ? std::pow (2.0f, amount * std::log2 (pitch / 440.0f)) : 1.0f;
    return cache.keyTrackingValue;
}

// A block that starts with both envelopes idle stays silent: no note can
// start inside render. It does exactly what the per-sample idle path would,
// stepping only what still moves, and skips the all-pass pass over silence
// into silent memories, whose phases the voice reset puts back anyway.
void ScaffoldEngine::renderIdleBlock (float* left, float* right, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        stepInversion();
        if (! inversionSmoothed.isSmoothing())
            break;
    }

    stepSmoother (tiltSmoothed, numSamples);
    stepSmoother (resonanceSmoothed, numSamples);
    stepSmoother (egrAmountSmoothed, numSamples);
    stepSmoother (keyTrackingSmoothed, numSamples);
    stepSmoother (sustainSmoothed, numSamples);
    applyEnvelopeParameters (envWarp + 1.0f);
    ampReleasing = false;
    filterReleasing = false;
    applyEnvelopeParameters (envWarp + 1.0f);
    stepSmoother (velocitySmoothed, numSamples);
    stepSmoother (depthSmoothed, numSamples);
    stepSmoother (girthSmoothed, numSamples);
    stepSmoother (overloadSmoothed, numSamples);

    currentAmplitude = velocitySmoothed.getCurrentValue() * 0.0f;
    std::fill (left, left + numSamples, 0.0f);
    std::fill (right, right + numSamples, 0.0f);
    lastOutputLeft = 0.0;
    lastOutputRight = 0.0;

    bool allpassSilent = true;
    for (int k = 0; k < 4; ++k)
        allpassSilent = allpassSilent && allpass.sectionsLeft[k].x1 == 0.0f && allpass.sectionsLeft[k].y1 == 0.0f
                        && allpass.sectionsRight[k].x1 == 0.0f && allpass.sectionsRight[k].y1 == 0.0f;
    if (! allpassSilent)
        allpass.process (left, right, numSamples);
}

void ScaffoldEngine::render (float* left, float* right, int numSamples) noexcept
{
    const float glideSeconds = juce::jmax (glideTime, 0.003f);
    if (std::abs (glideSeconds - appliedGlideTime) > 1e-6f)
    {
        glideFrequency.reset (sampleRate, (double) glideSeconds);
        appliedGlideTime = glideSeconds;
    }

    updateScaffold();

    if (! ampEnvelope.isActive() && ! filterEnvelope.isActive() && tailSamplesLeft == 0)
    {
        if (numSamples > 0)
            renderIdleBlock (left, right, numSamples);
        resetVoice();
        return;
    }

    // Two instances of the loop: with the ladders' phase modulation every
    // step waits for the last output, without it much runs side by side.
    if (juce::jmax (resonance, resonanceSmoothed.getCurrentValue()) > 3.5f)
        renderVoice<true> (left, right, numSamples);
    else
        renderVoice<false> (left, right, numSamples);
}

// The steps of a sounding sample, as renderVoice takes them.

// The inversion moves one row at a time; true when the scaffold changed.
TALVEX_ALWAYS_INLINE bool ScaffoldEngine::stepInversion() noexcept
{
    const int k = juce::jlimit (0, 5, juce::roundToInt (inversionSmoothed.getNextValue()));
    if (k == currentInversion)
        return false;
    currentInversion = k;
    updateScaffold();
    return true;
}

TALVEX_ALWAYS_INLINE void ScaffoldEngine::stepEnvelopes (SampleChanges& changes, float& amp, float& filter) noexcept
{
    if (changes.envelopes)
    {
        applyEnvelopeParameters (envWarp + 1.0f);
        changes.envelopes = false;
    }

    amp = ampEnvelope.getNextSample();
    filter = filterEnvelope.getNextSample();

    // A release that has just ended lets the envelope take parameters again.
    if (ampReleasing && ! ampEnvelope.isActive())
    {
        ampReleasing = false;
        changes.envelopes = true;
    }
    if (filterReleasing && ! filterEnvelope.isActive())
    {
        filterReleasing = false;
        changes.envelopes = true;
    }
}

// A sample with the amplitude envelope at rest: silence, or the ladders'
// ring fading out on silence when the note has just ended with them ringing.
template <class Ladders, class Output>
TALVEX_ALWAYS_INLINE void ScaffoldEngine::restSample (Ladders& ladders, const Output& output, int i, bool wasSounding, float* left, float* right) noexcept
{
    ladders.completeAtRest (i, output);
    depthSmoothed.getNextValue();
    girthSmoothed.getNextValue();
    overloadSmoothed.getNextValue();

    if (wasSounding && ladders.peakState() >= ringThreshold)
    {
        tailFadeSamples = tailFadeLength (ladders.lowestCutoff());
        tailSamplesLeft = tailFadeSamples;
    }

    float yLeft = 0.0f, yRight = 0.0f;
    if (tailSamplesLeft > 0)
    {
        ladders.ringOut (yLeft, yRight);
        const float fade = tailGain (--tailSamplesLeft);
        yLeft *= fade;
        yRight *= fade;
    }
    left[i] = yLeft;
    right[i] = yRight;
    lastOutputLeft = 0.0;
    lastOutputRight = 0.0;
}

// The ring's fade lasts several periods of the ladders' lower cutoff, and
// never less than a floor: shorter, it would end a low ring with a thump.
int ScaffoldEngine::tailFadeLength (float lowestCutoff) const noexcept
{
    const double periods = tailFadePeriods / (double) juce::jmax (lowestCutoff, 20.0f);
    return juce::jmax (1, (int) (sampleRate * juce::jmax (tailFadeSeconds, periods)));
}

// Raised cosine from 1 down to 0 as the samples left run out: it starts and
// ends without a corner.
float ScaffoldEngine::tailGain (int samplesLeft) const noexcept
{
    const float x = enginemath::piF * 0.5f * (float) samplesLeft / (float) tailFadeSamples;
    const float s = vecmath::sin4 (vecmath::Float4::broadcast (x)).lane0();
    return s * s;
}

// A fresh note while the last one's ring fades starts from clean state but
// takes the ring over at the level its fade has reached, with the all-pass
// chain that carries it, so that the ring neither stops with a step nor comes
// back up. Scaling the ladders' state scales what they ring out.
void ScaffoldEngine::takeOverRing() noexcept
{
    const float gain = tailGain (tailSamplesLeft);
    for (auto* ladder : { &ladderLeft, &ladderRight })
    {
        for (auto& x : ladder->stage)
            x *= gain;
        ladder->lastOutput *= gain;
    }
    resetVoiceKeepingRing();
}

// The smoothed cutoff with key tracking and the filter envelope, at the sounding pitch.
TALVEX_ALWAYS_INLINE float ScaffoldEngine::filterCutoff (float smoothedCutoff, float pitch, float filterLevel) noexcept
{
    const float hz = keyTrackingFactor (pitch) * smoothedCutoff + (filterLevel * egrAmountSmoothed.getCurrentValue()) * 3500.0f;
    if (! std::isfinite (hz))
        return 21000.0f;
    return hz < 20.0f ? 20.0f : juce::jmin (hz, 21000.0f);
}

// Girth spreads the two ladders' cutoffs apart.
TALVEX_ALWAYS_INLINE ScaffoldEngine::ChannelCutoffs ScaffoldEngine::stereoCutoffs (float filterHz, float smoothedGirth) const noexcept
{
    const float s = smoothedGirth * 0.025f + 1.0f;
    const float cutLeft = filterHz * s;
    const float cutRight = (2.0f - s) * filterHz;
    return { cutLeft < 20.0f ? 20.0f : juce::jmin (cutLeft, maxCutoff), cutRight < 20.0f ? 20.0f : juce::jmin (cutRight, maxCutoff) };
}

// The stereo LFO's whole-sample offsets of the Haas taps, in opposite directions.
TALVEX_ALWAYS_INLINE ScaffoldEngine::TapOffsets ScaffoldEngine::stepStereoLfo (float smoothedGirth) noexcept
{
    stereoLfoPhase += stereoLfoIncrement;
    if (stereoLfoPhase >= twoPiF)
        stereoLfoPhase -= twoPiF;

    // With no girth the offsets are 0 whatever the sines give.
    const float tapDepth = 5.0f * smoothedGirth;
    if (tapDepth == 0.0f)
        return { 0, 0 };
    const auto sines = vecmath::sin4 (vecmath::Float4::lanes (stereoLfoPhase, stereoLfoPhase + piF, 0.0f, 0.0f));
    return { (int) (sines.lane0() * tapDepth), (int) (sines.lane1() * tapDepth) };
}

// The partials' levels, tilted and normalised; true when the amplitudes changed.
TALVEX_ALWAYS_INLINE bool ScaffoldEngine::stepPartialAmplitudes (float smoothedTilt, SampleChanges& changes) noexcept
{
    // Tilt weights follow the tilt and the harmonic numbers only.
    bool weightsChanged = ! cache.tiltWeightsValid || smoothedTilt != cache.weightTilt;
    for (int j = 0; j < numPartials && ! weightsChanged && changes.harmonics; ++j)
        weightsChanged = partialHarmonic[j] != cache.weightHarmonic[j];
    changes.harmonics = false;
    if (weightsChanged)
    {
        cache.weightTilt = smoothedTilt;
        for (int j = 0; j < numPartials; ++j)
        {
            cache.weightHarmonic[j] = partialHarmonic[j];
            cache.tiltWeights[j] = tiltWeight (partialHarmonic[j], smoothedTilt);
        }
        cache.tiltWeightsValid = true;
    }

    // The normalised amplitudes follow the weights and the levels only.
    bool ampsChanged = weightsChanged || ! cache.partialAmpsValid;
    float* const levels = changes.levels;
    if (changes.levelsMoving)
    {
        changes.levelsMoving = false;
        for (int j = 0; j < numPartials; ++j)
        {
            levels[j] = partials[j].level.getNextValue();
            ampsChanged = ampsChanged || levels[j] != cache.ampLevels[j];
            changes.levelsMoving = changes.levelsMoving || partials[j].level.isSmoothing();
        }
    }
    if (! ampsChanged)
        return false;

    float sw = 0.0f, sl = 0.0f;
    for (int j = 0; j < numPartials; ++j)
    {
        const float wl = cache.tiltWeights[j] * levels[j];
        sw += wl * wl;
        sl += levels[j] * levels[j];
    }
    const float norm = sw > 1e-12f ? std::sqrt (sl / sw) : 1.0f;
    for (int j = 0; j < numPartials; ++j)
    {
        cache.ampLevels[j] = levels[j];
        cache.partialAmps[j] = cache.tiltWeights[j] * levels[j] * norm;
    }
    cache.partialAmpsValid = true;
    return true;
}

TALVEX_ALWAYS_INLINE ScaffoldEngine::FoldAmounts ScaffoldEngine::stepOverloadAmounts() noexcept
{
    const float o = juce::jlimit (0.0f, 1.0f, overloadSmoothed.getNextValue());
    if (o != cache.overloadInput)
    {
        cache.overloadInput = o;
        cache.overloadDrive = std::pow (o, 3.0f) * 2.5f + 1.0f;
        cache.overloadMix = std::pow (o, 2.0f);
    }
    return { cache.overloadDrive, cache.overloadMix };
}

namespace
{
using Lanes = PartialLanes::Values;

// The phase-modulation offset from a channel's last output.
TALVEX_ALWAYS_INLINE double phaseOffset (float fb, double lastOutput) noexcept
{
    return (double) fb * (std::isfinite (lastOutput) ? lastOutput : 0.0) * 0.45;
}

// Fold-back overload of each channel's sum, keeping the partials' proportions.
TALVEX_ALWAYS_INLINE void foldBack (Lanes& left, Lanes& right, float drive, float mix) noexcept
{
    const float sumL = vecmath::sum (left.half[0] + left.half[1]);
    const float sumR = vecmath::sum (right.half[0] + right.half[1]);

    // With no overload mix each scale is sum / sum, exactly 1 for a finite
    // sum: the fold is left out of the sample's chain of dependent steps.
    if (mix == 0.0f && std::isfinite (sumL + sumR))
        return;

    const auto scaleTo = [mix] (Lanes& lanes, float sum, float folded) {
        if (std::abs (sum) > 1e-12f)
        {
            const float scale = ((folded - sum) * mix + sum) / sum;
            lanes.half[0] = lanes.half[0] * scale;
            lanes.half[1] = lanes.half[1] * scale;
        }
    };
    const float yL = ScaffoldEngine::fold (sumL * drive);
    const float yR = ScaffoldEngine::fold (sumR * drive);
    scaleTo (left, sumL, yL);
    scaleTo (right, sumR, yR);
}

// The raw overload's tanh drive after the amplitude, scaled back by 1 / sqrt (k).
struct OutputDrive
{
    explicit OutputDrive (float overload) noexcept
        : on (overload > 0.0f), k (4.0f * juce::jmin (overload, 1.0f) + 1.0f), gain (1.0f / std::sqrt (k))
    {
    }

    TALVEX_ALWAYS_INLINE void apply (float& L, float& R) const noexcept
    {
        if (! on)
            return;
        const auto driven = vecmath::tanh4 (vecmath::Float4::lanes (k * L, k * R, 0.0f, 0.0f));
        L = gain * driven.lane0();
        R = gain * driven.lane1();
    }

    bool on;
    float k, gain;
};
} // namespace

// One block of a sounding voice (or of its ring fading out), sample by sample
// in the order of the steps below.
template <bool phaseModulated>
void ScaffoldEngine::renderVoice (float* left, float* right, int numSamples) noexcept
{
    using Schedule = LadderSchedule<phaseModulated>;
    using Point = typename Schedule::Point;

    // Read once per block, and stepped per sample while a parameter ramps.
    const bool parametersRamp = resonanceSmoothed.isSmoothing() || egrAmountSmoothed.isSmoothing()
                                || keyTrackingSmoothed.isSmoothing() || sustainSmoothed.isSmoothing();
    float r = resonanceSmoothed.getCurrentValue();
    const auto feedbackAmount = [] (float resonanceNow) noexcept
    {
        return phaseModulated && resonanceNow > 3.5f ? juce::jmin (2.0f * (resonanceNow - 3.5f), 1.0f) : 0.0f;
    };
    float fb = feedbackAmount (r);
    const float cap = juce::jmin ((float) (sampleRate * 0.475), 21000.0f);
    const int64_t declickLength = (int64_t) declickSamples;
    const OutputDrive outputDrive (overload);

    PartialLanes lanes (*this);
    lanes.setAmplitudes (cache.partialAmps);
    Schedule ladders (ladderLeft, ladderRight, r, sampleRate, ladderCutoffLeft, ladderCutoffRight);
    const auto output = [this, left, right] (int index, float yLeft, float yRight) {
        left[index] = yLeft;
        right[index] = yRight;
        lastOutputLeft = (double) yLeft;
        lastOutputRight = (double) yRight;
    };
    SampleChanges changes;

    // Without phase modulation the all-pass chain runs two samples behind,
    // on outputs written an iteration earlier, its work filling the gaps of
    // the ladders' chains; with it (the loop is then one chain) it runs after.
    ModulatedAllpassChain::Run sweep (allpass);
    constexpr int sweepLag = 2;

    for (int i = 0; i < numSamples; ++i)
    {
        if constexpr (! phaseModulated)
            if (i >= sweepLag)
                sweep.step (left[i - sweepLag], right[i - sweepLag]);
        ladders.template at<Point::sampleStart> (i, output);

        if (stepInversion())
        {
            lanes.setRatios (partialRatio);
            lanes.retarget();
            changes.scaffoldMoved();
        }
        const float smoothedTilt = tiltSmoothed.getNextValue();

        if (parametersRamp)
        {
            r = resonanceSmoothed.getNextValue();
            fb = feedbackAmount (r);
            ladders.setResonance (r);
            egrAmountSmoothed.getNextValue();
            keyTrackingSmoothed.getNextValue();
            if (sustainSmoothed.isSmoothing())
                changes.envelopes = true;
            sustainSmoothed.getNextValue();
        }

        const bool wasSounding = ampEnvelope.isActive();
        float ampLevel, filterLevel;
        stepEnvelopes (changes, ampLevel, filterLevel);
        const float vel = velocitySmoothed.getNextValue();
        currentAmplitude = vel * ampLevel;

        if (! ampEnvelope.isActive())
        {
            restSample (ladders, output, i, wasSounding, left, right);
            continue;
        }
        ladders.template at<Point::voiceSounding> (i, output);

        const float smoothedCutoff = cutoffSmoothed.getNextValue();
        const float pitch = glideFrequency.getNextValue();
        const float filterHz = filterCutoff (smoothedCutoff, pitch, filterLevel);
        const float smoothedDepth = depthSmoothed.getNextValue();
        const float smoothedGirth = girthSmoothed.getNextValue();
        const ChannelCutoffs cut = stereoCutoffs (filterHz, smoothedGirth);
        const TapOffsets taps = stepStereoLfo (smoothedGirth);
        ladders.template at<Point::stereoLfo> (i, output);

        if (stepPartialAmplitudes (smoothedTilt, changes))
            lanes.setAmplitudes (cache.partialAmps);
        const FoldAmounts overloadFold = stepOverloadAmounts();
        ladders.template at<Point::overloadAmounts> (i, output);

        const float sinceStart = (float) samplesSinceNoteStart;
        lanes.stepShapesAndPans();
        const Lanes onset = lanes.onset (sinceStart);
        const Lanes frequency = lanes.stepFrequencies (pitch);
        ladders.template at<Point::frequencies> (i, output);

        const double pmLeft = phaseOffset (fb, lastOutputLeft);
        const double pmRight = phaseOffset (fb, lastOutputRight);
        const Lanes gain = lanes.gains (onset, frequency, filterHz);
        Lanes readLeft, readRight;
        lanes.template read<phaseModulated> (pmLeft, pmRight, smoothedGirth, readLeft, readRight);
        ladders.template at<Point::reads> (i, output);

        lanes.haasDelay (readLeft, readRight, smoothedGirth, taps.left, taps.right);
        Lanes partLeft, partRight;
        lanes.pan (readLeft, readRight, gain, partLeft, partRight);
        lanes.advance (frequency);
        ladders.template at<Point::advance> (i, output);

        foldBack (partLeft, partRight, overloadFold.drive, overloadFold.mix);
        alignas (16) float leftPartial[8], rightPartial[8];
        partLeft.store (leftPartial);
        partRight.store (rightPartial);
        float out[2];
        body.process (out, leftPartial, rightPartial, vel, smoothedDepth, smoothedGirth);
        ladders.template at<Point::body> (i, output);

        float L = out[0] * currentAmplitude;
        float R = out[1] * currentAmplitude;
        if (samplesSinceNoteStart < declickLength)
        {
            const float fade = sinceStart / declickSamples;
            L *= fade;
            R *= fade;
        }
        outputDrive.apply (L, R);

        ladders.push (L, R, juce::jmin (cap, cut.left), juce::jmin (cap, cut.right));
        ++samplesSinceNoteStart;
    }

    ladders.end (numSamples, output, ladderLeft, ladderRight, ladderCutoffLeft, ladderCutoffRight);
    lanes.store();

    for (int i = phaseModulated ? 0 : juce::jmax (0, numSamples - sweepLag); i < numSamples; ++i)
        sweep.step (left[i], right[i]);
    sweep.store (allpass);

    if (isIdle())
        resetVoice();
}

#include "core/engine/ScaffoldEngine.h"

#include "VectorMath.h"

#include <cmath>

namespace
{
// NaN lands on the lower bound.
inline float clampSafe (float v, float lo, float hi) noexcept
{
    if (! (v >= lo))
        return lo;
    return v > hi ? hi : v;
}

inline float atLeast (float v, float lo) noexcept
{
    return v >= lo ? v : lo;
}

constexpr float twoPi = 6.2831855f;
constexpr float pi = 3.1415927f;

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

const float ScaffoldEngine::partialDelaySeconds[numPartials] { 0.0f, 0.0021f, 0.0044f, 0.0068f, 0.0093f, 0.0119f, 0.0145f };
const float ScaffoldEngine::partialDriftRates[numPartials] { 0.052f, 0.067f, 0.083f, 0.097f, 0.112f, 0.131f, 0.149f };

void ScaffoldEngine::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    stereoLfoPhase = 0.0f;
    declickSamples = (float) (newSampleRate * 0.001);
    maxCutoff = juce::jmin ((float) newSampleRate * 0.475f, 21000.0f);
    stereoLfoIncrement = 0.31415927f / (float) newSampleRate;

    for (int k = 0; k < numPartials; ++k)
        driftPhase[k] = (float) k / 7.0f;

    allpass.prepare (newSampleRate);

    // Ramp lengths in double seconds: float constants would lose a step.
    cutoffSmoothed.reset (newSampleRate, 0.01);
    cutoffSmoothed.setCurrentAndTargetValue (20000.0f);

    velocitySmoothed.reset (newSampleRate, 0.015);
    velocitySmoothed.setCurrentAndTargetValue (0.0f);

    appliedGlideTime = juce::jmax (glideTime, 0.003f);
    glideFrequency.reset (newSampleRate, (double) appliedGlideTime);
    glideFrequency.setCurrentAndTargetValue (0.0f);

    // A prepare while a note sounds must not leave the voice active at the
    // reset pitch: the next note then starts fresh instead of gliding from it.
    ampEnvelope.reset();
    filterEnvelope.reset();
    ampReleasing = false;
    filterReleasing = false;
    ampEnvelope.setSampleRate (newSampleRate);
    filterEnvelope.setSampleRate (newSampleRate);
    ampEnvelope.setParameters (ampParams);
    filterEnvelope.setParameters (filterParams);
    ampApplied = ampParams;
    filterApplied = filterParams;

    depthSmoothed.reset (newSampleRate, 0.02);
    depthSmoothed.setCurrentAndTargetValue (depth);
    girthSmoothed.reset (newSampleRate, 0.02);
    girthSmoothed.setCurrentAndTargetValue (girth);
    overloadSmoothed.reset (newSampleRate, 0.02);
    overloadSmoothed.setCurrentAndTargetValue (overload);

    tiltSmoothed.reset (newSampleRate, 0.02);
    tiltSmoothed.setCurrentAndTargetValue (0.0f);
    inversionSmoothed.reset (newSampleRate, 0.02);
    inversionSmoothed.setCurrentAndTargetValue (0.0f);
    currentInversion = 0;

    for (int i = 0; i < numPartials; ++i)
    {
        oscillators[i].prepare (newSampleRate);

        auto& p = partials[i];
        p.level.reset (newSampleRate, 0.01);
        p.level.setCurrentAndTargetValue (0.0f);
        p.shape.reset (newSampleRate, 0.01);
        p.shape.setCurrentAndTargetValue (0.0f);
        p.gainLeft.reset (newSampleRate, 0.01);
        p.gainLeft.setCurrentAndTargetValue (1.0f);
        p.gainRight.reset (newSampleRate, 0.01);
        p.gainRight.setCurrentAndTargetValue (0.0f);

        p.delayLength = i == 0 ? 0
                               : juce::jmin ((int) ((double) partialDelaySeconds[i] * newSampleRate),
                                             PartialSlot::delaySize - 1);
    }

    // The voice's rest state (delay lines cleared among it), so the first note after a prepare starts from silence.
    resetVoice();
}

float ScaffoldEngine::noteToFrequency (int note) const noexcept
{
    if (note == 69)
        return 440.0f;

    const float f = 440.0f * std::pow (2.0f, (float) (note - 69) / 12.0f);

    if (! std::isfinite (f))
        return 440.0f;

    return juce::jlimit (8.0f, 20000.0f, f);
}

void ScaffoldEngine::noteOn (int key, float velocity) noexcept
{
    bool held = false;
    for (int i = 0; i < noteCount; ++i)
        if (noteStack[i] == key)
            held = true;

    if (! held && noteCount < maxKeys)
        noteStack[noteCount++] = key;

    const float v = clampSafe (velocity, 0.0f, 1.0f);
    const bool sounding = ampEnvelope.isActive();
    const float f = noteToFrequency (noteCount > 0 ? noteStack[noteCount - 1] : key);

    ampEnvelope.noteOn();
    filterEnvelope.noteOn();
    ampReleasing = false;
    filterReleasing = false;

    if (! sounding)
    {
        velocitySmoothed.setCurrentAndTargetValue (v);
        glideFrequency.setCurrentAndTargetValue (f);
        samplesSinceNoteStart = 0;

        for (auto& osc : oscillators)
            osc.resetPhase();
    }
    else
    {
        velocitySmoothed.setTargetValue (v);
        glideFrequency.setTargetValue (f);
    }

    updateScaffold();
}

void ScaffoldEngine::noteOff (int key) noexcept
{
    for (int i = 0; i < noteCount; ++i)
    {
        if (noteStack[i] == key)
        {
            for (int j = i; j < noteCount - 1; ++j)
                noteStack[j] = noteStack[j + 1];

            --noteCount;
            noteStack[noteCount] = 0;
            break;
        }
    }

    if (noteCount > 0)
    {
        glideFrequency.setTargetValue (noteToFrequency (noteStack[noteCount - 1]));
        return;
    }

    ampEnvelope.noteOff();
    filterEnvelope.noteOff();
    ampReleasing = ampEnvelope.isActive();
    filterReleasing = filterEnvelope.isActive();
}

void ScaffoldEngine::setDepth (float value) noexcept
{
    depth = clampSafe (value, 0.0f, 1.0f);
    depthSmoothed.setTargetValue (depth);
    updateScaffold();
}

void ScaffoldEngine::setGirth (float value) noexcept
{
    girth = clampSafe (value, 0.0f, 1.0f);
    girthSmoothed.setTargetValue (girth);
    updateScaffold();
}

void ScaffoldEngine::setHarmony (float value) noexcept
{
    harmony = clampSafe (value, 0.0f, 1.0f);
    updateScaffold();
}

void ScaffoldEngine::setHarmonyQuantize (bool value) noexcept
{
    harmonyQuantize = value;
    updateScaffold();
}

void ScaffoldEngine::setCutoff (float hz) noexcept
{
    cutoffSmoothed.setTargetValue (clampSafe (hz, 20.0f, 21000.0f));
}

void ScaffoldEngine::setResonance (float value) noexcept
{
    resonance = clampSafe (value, 0.0f, 4.0f);
}

void ScaffoldEngine::setAmpEnvelope (float attack, float decay, float sustain, float release) noexcept
{
    ampParams.attack = atLeast (attack, 0.001f);
    ampParams.decay = atLeast (decay, 0.001f);
    ampParams.sustain = clampSafe (sustain, 0.0f, 1.0f);
    ampParams.release = atLeast (release, 0.001f);
    ampAttack = ampParams.attack;

    if (! ampReleasing)
    {
        ampEnvelope.setParameters (ampParams);
        ampApplied = ampParams;
    }
}

void ScaffoldEngine::setFilterEnvelope (float attack, float decay, float sustain, float release) noexcept
{
    filterParams.attack = atLeast (attack, 0.001f);
    filterParams.decay = atLeast (decay, 0.001f);
    filterParams.sustain = clampSafe (sustain, 0.0f, 1.0f);
    filterParams.release = atLeast (release, 0.001f);
}

void ScaffoldEngine::setEgrAmount (float value) noexcept   { egrAmount = clampSafe (value, -1.0f, 1.0f); }
void ScaffoldEngine::setEnvWarp (float value) noexcept     { envWarp = clampSafe (value, -1.0f, 1.0f); }
void ScaffoldEngine::setGlideTime (float seconds) noexcept { glideTime = clampSafe (seconds, 0.0f, 2.0f); }
void ScaffoldEngine::setKeyTracking (float value) noexcept { keyTracking = clampSafe (value, 0.0f, 1.0f); }
void ScaffoldEngine::setTilt (float value) noexcept        { tiltSmoothed.setTargetValue (clampSafe (value, -1.0f, 1.0f)); }

void ScaffoldEngine::setInversion (int value) noexcept
{
    inversionSmoothed.setTargetValue ((float) juce::jlimit (0, 5, value));
}

void ScaffoldEngine::setOverload (float value) noexcept
{
    overload = clampSafe (value, 0.0f, 1.0f);
    overloadSmoothed.setTargetValue (overload);
}

float ScaffoldEngine::snapHarmony (float value) noexcept
{
    const float v = std::isnan (value) ? 0.0f : juce::jlimit (0.0f, 1.0f, value);
    const auto& steps = HarmonicScaffold::harmonySteps;

    float best = steps[0];
    float bestDistance = std::abs (steps[0] - v);

    for (int k = 1; k < 13; ++k)
    {
        const float d = std::abs (steps[k] - v);
        if (d < bestDistance)
        {
            best = steps[k];
            bestDistance = d;
        }
    }

    return best;
}

void ScaffoldEngine::updateScaffold() noexcept
{
    float h = clampSafe (harmony, 0.0f, 1.0f);
    if (harmonyQuantize)
        h = snapHarmony (h);

    // Same inputs, same targets: the smoothers already aim at them.
    if (scaffoldTargetsValid && depth == scaffoldInputs.depth && girth == scaffoldInputs.girth
        && h == scaffoldInputs.harmony && currentInversion == scaffoldInputs.inversion)
        return;

    scaffoldInputs = { depth, girth, h, currentInversion };
    scaffoldTargetsValid = true;

    const auto targets = scaffold.computeScaffold (depth, girth, h, currentInversion);

    for (int i = 0; i < numPartials; ++i)
    {
        partialRatio[i] = targets.ratio[i];
        partialHarmonic[i] = targets.harmonic[i];

        auto& p = partials[i];
        p.level.setTargetValue (targets.level[i]);
        p.shape.setTargetValue (targets.shape[i]);
        p.gainLeft.setTargetValue (targets.pan[i][0]);
        p.gainRight.setTargetValue (targets.pan[i][1]);
    }
}

float ScaffoldEngine::tiltWeight (float k, float t) noexcept
{
    if (t < 0.0f)
        return std::exp ((k - 1.0f) * t * 0.38f);

    if (! (t > 0.0f))
        return 1.0f;

    float w;
    if (std::abs (k - 1.0f) < 0.01f)
        w = juce::jmax (1.0f - 0.9f * t, 0.05f);
    else if (k <= 3.01f)
        w = 1.0f - ((4.0f - k) / 3.0f) * (0.55f * t);
    else
        w = std::pow (k - 1.0f, 0.6f) * t * 0.22f + 1.0f;

    if (std::abs (k - 6.0f) < 0.01f)
        w *= 1.0f - 0.25f * t;
    else if (std::abs (k - 7.0f) < 0.01f)
        w *= 1.0f - 0.65f * t;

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

    apply (ampEnvelope, ampParams, ampApplied, ampReleasing);
    apply (filterEnvelope, filterParams, filterApplied, filterReleasing);
}

float ScaffoldEngine::keyTrackingFactor (float G) noexcept
{
    if (G == keyTrackingPitch && keyTracking == keyTrackingAmount)
        return keyTrackingValue;

    keyTrackingPitch = G;
    keyTrackingAmount = keyTracking;
    keyTrackingValue = G > 0.0f ? std::pow (2.0f, keyTracking * std::log2 (G / 440.0f)) : 1.0f;
    return keyTrackingValue;
}

void ScaffoldEngine::resetVoice() noexcept
{
    velocitySmoothed.setCurrentAndTargetValue (0.0f);
    glideFrequency.setCurrentAndTargetValue (0.0f);
    samplesSinceNoteStart = 0;
    noteCount = 0;
    std::fill (std::begin (noteStack), std::end (noteStack), 0);

    for (auto& p : partials)
    {
        p.level.setCurrentAndTargetValue (0.0f);
        p.shape.setCurrentAndTargetValue (0.0f);
        std::fill (p.delay, p.delay + p.delayUsed, 0.0f);
        p.delayUsed = 0;
        p.delayWritePos = 0;
    }
    scaffoldTargetsValid = false;

    allpass.reset();
    body.reset();
    ladderLeft.reset();
    ladderRight.reset();
    lastOutputLeft = 0.0;
    lastOutputRight = 0.0;
    filterEnvelope.reset();
    filterReleasing = false;
}

// A block that starts with both envelopes idle stays silent: no note can
// start inside render. It does exactly what the per-sample idle path would,
// stepping only what still moves, and skips the all-pass pass over silence
// into silent memories, whose phases the voice reset puts back anyway.
void ScaffoldEngine::renderIdleBlock (float* left, float* right, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const int k = juce::jlimit (0, 5, juce::roundToInt (inversionSmoothed.getNextValue()));
        if (k != currentInversion)
        {
            currentInversion = k;
            updateScaffold();
        }
        if (! inversionSmoothed.isSmoothing())
            break;
    }

    stepSmoother (tiltSmoothed, numSamples);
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

    if (! ampEnvelope.isActive() && ! filterEnvelope.isActive())
    {
        if (numSamples > 0)
            renderIdleBlock (left, right, numSamples);
        resetVoice();
        return;
    }

    const float r = resonance;
    const float fb = r > 3.5f ? juce::jmin (2.0f * (r - 3.5f), 1.0f) : 0.0f;
    const float rateF = (float) sampleRate;
    const float cap = juce::jmin ((float) (sampleRate * 0.475), 21000.0f);
    const int64_t declickLength = (int64_t) declickSamples;

    // Per-block constants of the per-sample steps.
    const float absWarp = std::abs (envWarp);
    float onsetSpan[numPartials];
    float driftStep[numPartials];
    for (int j = 0; j < numPartials; ++j)
    {
        const float position = envWarp >= 0.0f ? (float) j : (float) (6 - j);
        onsetSpan[j] = (absWarp * 0.05f * position + ampAttack) * rateF;
        driftStep[j] = partialDriftRates[j] / rateF;
    }
    const float overloadDriveK = 4.0f * juce::jmin (overload, 1.0f) + 1.0f;
    const float overloadGain = 1.0f / std::sqrt (overloadDriveK);

    // The ladders run on local copies, written back after the block: their
    // state then stays in registers instead of going through memory each sample.
    TanhLadder filterLeft = ladderLeft, filterRight = ladderRight;

    float levels[numPartials];
    float leftPartial[numPartials];
    float rightPartial[numPartials];
    float out[2];

    for (int i = 0; i < numSamples; ++i)
    {
        const int k = juce::jlimit (0, 5, juce::roundToInt (inversionSmoothed.getNextValue()));
        if (k != currentInversion)
        {
            currentInversion = k;
            updateScaffold();
        }

        const float t = tiltSmoothed.getNextValue();

        applyEnvelopeParameters (envWarp + 1.0f);

        const float a = ampEnvelope.getNextSample();
        const float e = filterEnvelope.getNextSample();

        if (ampReleasing && ! ampEnvelope.isActive())
            ampReleasing = false;
        if (filterReleasing && ! filterEnvelope.isActive())
            filterReleasing = false;

        const float vel = velocitySmoothed.getNextValue();
        currentAmplitude = vel * a;

        if (! ampEnvelope.isActive())
        {
            depthSmoothed.getNextValue();
            girthSmoothed.getNextValue();
            overloadSmoothed.getNextValue();
            left[i] = 0.0f;
            right[i] = 0.0f;
            lastOutputLeft = 0.0;
            lastOutputRight = 0.0;
            continue;
        }

        // Filter cutoff with key tracking and envelope.
        const float H = cutoffSmoothed.getNextValue();
        const float G = glideFrequency.getNextValue();
        const float K = keyTrackingFactor (G);
        float F = K * H + (e * egrAmount) * 3500.0f;
        if (! std::isfinite (F))
            F = 21000.0f;
        else if (F < 20.0f)
            F = 20.0f;
        else
            F = juce::jmin (F, 21000.0f);

        const float E = depthSmoothed.getNextValue();
        const float D = girthSmoothed.getNextValue();

        const float s = D * 0.025f + 1.0f;
        float cutLeft = F * s;
        float cutRight = (2.0f - s) * F;
        cutLeft = cutLeft < 20.0f ? 20.0f : juce::jmin (cutLeft, maxCutoff);
        cutRight = cutRight < 20.0f ? 20.0f : juce::jmin (cutRight, maxCutoff);

        stereoLfoPhase += stereoLfoIncrement;
        if (stereoLfoPhase >= twoPi)
            stereoLfoPhase -= twoPi;

        // With no girth the offsets are 0 whatever the sines give.
        const float tapDepth = 5.0f * D;
        int offsetLeft = 0, offsetRight = 0;
        if (tapDepth != 0.0f)
        {
            const auto sines = vecmath::sin4 (vecmath::Float4::lanes (stereoLfoPhase, stereoLfoPhase + pi, 0.0f, 0.0f));
            offsetLeft = (int) (sines.lane0() * tapDepth);
            offsetRight = (int) (sines.lane1() * tapDepth);
        }

        // Tilt weights follow the tilt and the harmonic numbers only.
        bool weightsChanged = ! tiltWeightsValid || t != weightTilt;
        for (int j = 0; j < numPartials && ! weightsChanged; ++j)
            weightsChanged = partialHarmonic[j] != weightHarmonic[j];
        if (weightsChanged)
        {
            weightTilt = t;
            for (int j = 0; j < numPartials; ++j)
            {
                weightHarmonic[j] = partialHarmonic[j];
                tiltWeights[j] = tiltWeight (partialHarmonic[j], t);
            }
            tiltWeightsValid = true;
        }

        // The normalised amplitudes follow the weights and the levels only.
        bool ampsChanged = weightsChanged || ! partialAmpsValid;
        for (int j = 0; j < numPartials; ++j)
        {
            levels[j] = partials[j].level.getNextValue();
            ampsChanged = ampsChanged || levels[j] != ampLevels[j];
        }
        if (ampsChanged)
        {
            float sw = 0.0f, sl = 0.0f;
            for (int j = 0; j < numPartials; ++j)
            {
                const float wl = tiltWeights[j] * levels[j];
                sw += wl * wl;
                sl += levels[j] * levels[j];
            }
            const float norm = sw > 1e-12f ? std::sqrt (sl / sw) : 1.0f;
            for (int j = 0; j < numPartials; ++j)
            {
                ampLevels[j] = levels[j];
                partialAmps[j] = tiltWeights[j] * levels[j] * norm;
            }
            partialAmpsValid = true;
        }

        const float o = juce::jlimit (0.0f, 1.0f, overloadSmoothed.getNextValue());
        if (o != overloadInput)
        {
            overloadInput = o;
            overloadDrive = std::pow (o, 3.0f) * 2.5f + 1.0f;
            overloadMix = std::pow (o, 2.0f);
        }
        const float drive = overloadDrive;
        const float mix = overloadMix;

        const double prevLeft = std::isfinite (lastOutputLeft) ? lastOutputLeft : 0.0;
        const double prevRight = std::isfinite (lastOutputRight) ? lastOutputRight : 0.0;
        const double pmLeft = (double) fb * prevLeft * 0.45;
        const double pmRight = (double) fb * prevRight * 0.45;

        const float sinceStart = (float) samplesSinceNoteStart;

        for (int j = 0; j < numPartials; ++j)
        {
            auto& slot = partials[j];
            const float amp = partialAmps[j];
            const float shape = slot.shape.getNextValue();
            const float gl = slot.gainLeft.getNextValue();
            const float gr = slot.gainRight.getNextValue();

            // A count at or past the span gives a ratio of at least 1, clamped to 1.
            const float span = onsetSpan[j];
            const float onset = span > 0.0f ? (sinceStart >= span ? 1.0f : juce::jlimit (0.0f, 1.0f, sinceStart / span))
                                            : 1.0f;

            driftPhase[j] += driftStep[j];
            if (driftPhase[j] >= 1.0f)
                driftPhase[j] -= 1.0f;
            // The phase stays in [0, 1) as it runs; floor is for anything else.
            const float dp = driftPhase[j];
            const float frac = (dp >= 0.0f && dp < 1.0f) ? dp : dp - std::floor (dp);
            const float triangle = frac < 0.5f ? 4.0f * frac - 1.0f : 3.0f - 4.0f * frac;

            float f = (G * partialRatio[j]) * (triangle * 0.001f + 1.0f);
            if (! (f >= 8.0f && f <= 20000.0f))
            {
                if (! std::isfinite (f))
                    f = 440.0f;
                else
                    f = f < 8.0f ? 8.0f : 20000.0f;
            }
            oscillators[j].setFrequency ((double) f);

            const float atten = f <= F ? 1.0f : std::exp (-(f - F) * 0.0008f);

            float sL, sR;
            if (fb > 0.0f)
            {
                sL = oscillators[j].getSample (shape, pmLeft);
                sR = oscillators[j].getSample (shape, pmRight);
            }
            else
            {
                sL = sR = oscillators[j].getSample (shape, 0.0);
            }

            const float gain = (onset * amp) * atten;

            // Haas delay: the ring carries the left read; each channel taps it.
            float outL = sL, outR = sR;
            if (D > 0.0f && slot.delayLength > 0)
            {
                const int base = (int) ((float) slot.delayLength * D);
                const int tapLeft = juce::jlimit (0, PartialSlot::delaySize - 1, base + offsetLeft);
                const int tapRight = juce::jlimit (0, PartialSlot::delaySize - 1, base + offsetRight);

                if (tapLeft == 0 && tapRight == 0)
                {
                    outL = outR = sL;
                }
                else
                {
                    constexpr int mask = PartialSlot::delaySize - 1;
                    slot.delay[slot.delayWritePos] = sL;
                    outL = tapLeft > 0 ? slot.delay[(slot.delayWritePos - tapLeft) & mask] : sL;
                    outR = tapRight > 0 ? slot.delay[(slot.delayWritePos - tapRight) & mask] : sL;
                    slot.delayWritePos = (slot.delayWritePos + 1) & mask;
                    if (slot.delayUsed < PartialSlot::delaySize)
                        ++slot.delayUsed;
                }
            }

            leftPartial[j] = (outL * gain) * gl;
            rightPartial[j] = (outR * gain) * gr;

            oscillators[j].advance();
        }

        // Fold-back overload, keeping the partials' proportions.
        float sumL = 0.0f, sumR = 0.0f;
        for (int j = 0; j < numPartials; ++j)
        {
            sumL += leftPartial[j];
            sumR += rightPartial[j];
        }

        // With no overload mix each scale is sum / sum, exactly 1 for a finite
        // sum: the fold is left out of the sample's chain of dependent steps.
        if (mix != 0.0f || ! std::isfinite (sumL + sumR))
        {
            const float yL = fold (sumL * drive);
            const float yR = fold (sumR * drive);

            if (std::abs (sumL) > 1e-12f)
            {
                const float scale = ((yL - sumL) * mix + sumL) / sumL;
                for (auto& x : leftPartial)
                    x *= scale;
            }

            if (std::abs (sumR) > 1e-12f)
            {
                const float scale = ((yR - sumR) * mix + sumR) / sumR;
                for (auto& x : rightPartial)
                    x *= scale;
            }
        }

        body.process (out, leftPartial, rightPartial, vel, E, D);

        float L = out[0] * currentAmplitude;
        float R = out[1] * currentAmplitude;

        if (samplesSinceNoteStart < declickLength)
        {
            const float fade = sinceStart / declickSamples;
            L *= fade;
            R *= fade;
        }

        if (overload > 0.0f)
        {
            const auto driven = vecmath::tanh4 (vecmath::Float4::lanes (overloadDriveK * L, overloadDriveK * R, 0.0f, 0.0f));
            L = overloadGain * driven.lane0();
            R = overloadGain * driven.lane1();
        }

        float outLeft = L, outRight = R;
        TanhLadder::processPair (filterLeft, filterRight, outLeft, outRight,
                                 juce::jmin (cap, cutLeft), juce::jmin (cap, cutRight), r, sampleRate);

        left[i] = outLeft;
        right[i] = outRight;
        lastOutputLeft = std::isfinite (outLeft) ? (double) outLeft : 0.0;
        lastOutputRight = std::isfinite (outRight) ? (double) outRight : 0.0;
        ++samplesSinceNoteStart;
    }

    ladderLeft = filterLeft;
    ladderRight = filterRight;

    if (numSamples > 0)
        allpass.process (left, right, numSamples);

    if (! ampEnvelope.isActive())
        resetVoice();
}

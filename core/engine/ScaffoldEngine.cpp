#include "core/engine/ScaffoldEngine.h"

#include "VectorMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
inline float atLeast (float v, float lo) noexcept
{
    return v >= lo ? v : lo;
}

using enginemath::clampSafe;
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

const float ScaffoldEngine::partialDelaySeconds[numPartials] { 0.0f, 0.0021f, 0.0044f, 0.0068f, 0.0093f, 0.0119f, 0.0145f };
const float ScaffoldEngine::partialDriftRates[numPartials] { 0.052f, 0.067f, 0.083f, 0.097f, 0.112f, 0.131f, 0.149f };

void ScaffoldEngine::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    stereoLfoPhase = 0.0f;
    declickSamples = (float) (newSampleRate * 0.001);
    tailFadeSamples = juce::jmax (1, (int) (newSampleRate * tailFadeSeconds));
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
    cache.ampApplied = ampParams;
    cache.filterApplied = filterParams;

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
    // A fresh note starts from clean state even while the last one's ring fades.
    if (tailSamplesLeft > 0)
        resetVoice();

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
            osc.resetPhase (random);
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
    // A key not held (released already, or never stored) changes nothing: a
    // second note-off would restart the release from its present level.
    const int index = (int) (std::find (noteStack, noteStack + noteCount, key) - noteStack);
    if (index == noteCount)
        return;

    std::copy (noteStack + index + 1, noteStack + noteCount, noteStack + index);
    --noteCount;
    noteStack[noteCount] = 0;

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
        cache.ampApplied = ampParams;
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
    const float v = clampSafe (value, 0.0f, 1.0f);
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
    if (cache.scaffoldTargetsValid && depth == cache.scaffoldInputs.depth && girth == cache.scaffoldInputs.girth
        && h == cache.scaffoldInputs.harmony && currentInversion == cache.scaffoldInputs.inversion)
        return;

    cache.scaffoldInputs = { depth, girth, h, currentInversion };
    cache.scaffoldTargetsValid = true;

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

    apply (ampEnvelope, ampParams, cache.ampApplied, ampReleasing);
    apply (filterEnvelope, filterParams, cache.filterApplied, filterReleasing);
}

float ScaffoldEngine::keyTrackingFactor (float G) noexcept
{
    // Without tracking, 2^(0 log2 (G / 440)) is exactly 1 wherever the log is
    // finite: no pow and log each sample while a glide moves G.
    const float ratio = G / 440.0f;
    if (keyTracking == 0.0f && ratio > 0.0f && ratio <= std::numeric_limits<float>::max())
        return 1.0f;

    if (G == cache.keyTrackingPitch && keyTracking == cache.keyTrackingAmount)
        return cache.keyTrackingValue;

    cache.keyTrackingPitch = G;
    cache.keyTrackingAmount = keyTracking;
    cache.keyTrackingValue = G > 0.0f ? std::pow (2.0f, keyTracking * std::log2 (G / 440.0f)) : 1.0f;
    return cache.keyTrackingValue;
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
    cache.scaffoldTargetsValid = false;

    allpass.reset();
    body.reset();
    ladderLeft.reset();
    ladderRight.reset();
    lastOutputLeft = 0.0;
    lastOutputRight = 0.0;
    filterEnvelope.reset();
    filterReleasing = false;
    tailSamplesLeft = 0;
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

    if (! ampEnvelope.isActive() && ! filterEnvelope.isActive() && tailSamplesLeft == 0)
    {
        if (numSamples > 0)
            renderIdleBlock (left, right, numSamples);
        resetVoice();
        return;
    }

    // Two instances of the loop: with the ladders' phase modulation every
    // step waits for the last output, without it much runs side by side.
    if (resonance > 3.5f)
        renderVoice<true> (left, right, numSamples);
    else
        renderVoice<false> (left, right, numSamples);
}

template <bool phaseModulated>
void ScaffoldEngine::renderVoice (float* left, float* right, int numSamples) noexcept
{
    const float r = resonance;
    const float fb = phaseModulated ? juce::jmin (2.0f * (r - 3.5f), 1.0f) : 0.0f;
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

    // The ladders' state stays in registers through the block. Each sample's
    // ladder step is one long chain of dependent steps: it runs one sample
    // late, in parts spread over the next sample's work, so the processor
    // overlaps the two. With phase modulation the next sample's reads wait for
    // its output, so its parts sit among the steps before the reads.
    TanhLadder::Pair filter (ladderLeft, ladderRight, r, sampleRate);
    bool pending = false;
    float pendingLeft = 0.0f, pendingRight = 0.0f, pendingCutLeft = ladderCutoffLeft, pendingCutRight = ladderCutoffRight;
    const auto writeOutput = [&] (int index, float yLeft, float yRight)
    {
        left[index] = yLeft;
        right[index] = yRight;
        lastOutputLeft = (double) yLeft;
        lastOutputRight = (double) yRight;
    };
    const auto finishPending = [&] (int index)
    {
        filter.stage<3>();
        float yLeft, yRight;
        filter.finish (yLeft, yRight);
        writeOutput (index, yLeft, yRight);
        pending = false;
    };
    const auto completePending = [&] (int index)
    {
        filter.stage<0>();
        filter.stage<1>();
        filter.stage<2>();
        finishPending (index);
    };

    // What only moves when something else does: the envelopes' parameters
    // (a release ending), the partials' harmonic numbers and levels (the
    // scaffold changing, or their smoothers still running).
    bool envelopesMayDiffer = true, harmonicsMayDiffer = true, levelsMoving = true;
    float levels[numPartials] {};
    alignas (16) float leftPartial[8];
    alignas (16) float rightPartial[8];
    float out[2];

    // The seven partials run side by side in two four-lane groups: lanes 0-6
    // are the partials, lane 7 repeats partial 6 at zero gain. Each lane does
    // exactly the steps of its oscillator's getSample and advance; a lane
    // outside the usual ranges takes the oscillator's own scalar path.
    using vecmath::Double2;
    using vecmath::Float4;
    const auto setLanes = [] (Float4* lanes, const float* v7, float pad)
    {
        lanes[0] = Float4::lanes (v7[0], v7[1], v7[2], v7[3]);
        lanes[1] = Float4::lanes (v7[4], v7[5], v7[6], pad);
    };
    Float4 spans[2], driftSteps[2], drifts[2], ratios[2];
    setLanes (spans, onsetSpan, onsetSpan[6]);
    setLanes (driftSteps, driftStep, driftStep[6]);
    setLanes (drifts, driftPhase, driftPhase[6]);
    setLanes (ratios, partialRatio, partialRatio[6]);
    float maxSpan = 0.0f;
    for (float span : onsetSpan)
        maxSpan = juce::jmax (maxSpan, span);

    // Lane j of the phases is oscillator j's (lane 7 repeats 6).
    const auto phaseOf = [] (const Double2* p, int j) { return (j & 1) == 0 ? p[j / 2].lane0() : p[j / 2].lane1(); };
    const auto oscillatorPhases = [this] (Double2* p)
    {
        for (int q = 0; q < 4; ++q)
            p[q] = Double2::lanes (oscillators[2 * q].getPhase(), oscillators[juce::jmin (2 * q + 1, numPartials - 1)].getPhase());
    };
    Double2 phases[4], radians[4];
    oscillatorPhases (phases);
    for (int q = 0; q < 4; ++q)
        radians[q] = Double2::lanes (oscillators[2 * q].getRadiansPerSample(),
                                     oscillators[juce::jmin (2 * q + 1, numPartials - 1)].getRadiansPerSample());

    // Phases in [0, 2 pi) and increments of at most pi (20 kHz at 40 kHz or
    // more) stay in range through each step and its one wrap: no lane then
    // needs checking for the oscillators' own paths, unless modulated.
    bool phasesInRange = true;
    constexpr double turn = enginemath::twoPi;
    for (const auto& osc : oscillators)
        phasesInRange = phasesInRange && osc.getPhase() >= 0.0 && osc.getPhase() < turn
                        && 20000.0 * osc.getRadiansPerSample() <= 0.5 * turn;
    alignas (16) float lastFrequency[8] {};
    bool frequencySet = false;
    bool allPartialsDelayed = true;
    float tapsGirth = -1.0f;
    int tapsOffsetLeft = 0, tapsOffsetRight = 0, tapsLeft[numPartials] {}, tapsRight[numPartials] {};
    for (int j = 1; j < numPartials; ++j)
        allPartialsDelayed = allPartialsDelayed && partials[j].delayLength > 0;

    // Shapes and pans only move while their smoothers do; while none does
    // their lanes stand, and so do the tables each lane reads (updateShapes
    // turns each smoothed shape into its tables and the second's weight).
    bool partialsMoving = true;
    alignas (16) float shapes[8] {}, gainsLeft[8] {}, gainsRight[8] {};
    Float4 weights[2], panLeft[2], panRight[2], amps[2];
    const float* lowTable[8] {};
    const float* highTable[8] {};
    const auto updateShapes = [&]
    {
        for (int j = 0; j < 8; ++j)
            shapes[j] = WavetableOscillator::morphTables (shapes[j], lowTable[j], highTable[j]);
        weights[0] = Float4::load (shapes);
        weights[1] = Float4::load (shapes + 4);
        panLeft[0] = Float4::load (gainsLeft);
        panLeft[1] = Float4::load (gainsLeft + 4);
        panRight[0] = Float4::load (gainsRight);
        panRight[1] = Float4::load (gainsRight + 4);
    };
    setLanes (amps, cache.partialAmps, 0.0f);

    // One read of all eight lanes at the phases p; a lane outside [0, 2 pi)
    // (after the one wrap the oscillator would make) reads through it.
    const auto readLanes = [&] (const Double2* p, double offset, Float4* result)
    {
        bool usual = true;
        Double2 wrapped[4];
        for (int q = 0; q < 4; ++q)
        {
            wrapped[q] = p[q];
            if (offset != 0.0)
            {
                const Double2 x = p[q] + Double2::broadcast (offset);
                // One step of the oscillator's wrap, exactly as it steps.
                usual = usual && allInRange (x, -turn, 2.0 * turn);
                const Double2 below = selectGreater (Double2::broadcast (0.0), x, x + Double2::broadcast (turn), x);
                wrapped[q] = selectGreater (Double2::broadcast (turn), x, below, x - Double2::broadcast (turn));
            }
            else
            {
                usual = usual && (phasesInRange || allInRange (p[q], 0.0, turn));
            }
        }

        for (int h = 0; h < 2; ++h)
        {
            const Double2 scale = Double2::broadcast (1.0 / turn);
            Float4 pos = vecmath::narrow (wrapped[2 * h] * scale, wrapped[2 * h + 1] * scale) * 4096.0f;
            pos = min (max (pos, Float4::broadcast (0.0f)), Float4::broadcast (4095.0f));
            alignas (16) int index[4];
            vecmath::truncate (pos, index);
            const Float4 frac = min (max (pos - vecmath::truncated (pos), Float4::broadcast (0.0f)), Float4::broadcast (1.0f));

            const int j0 = 4 * h;
            const auto at = [&] (const float* const* table, int offsetIndex)
            {
                return Float4::lanes (table[j0][(index[0] & 4095) + offsetIndex], table[j0 + 1][(index[1] & 4095) + offsetIndex],
                                      table[j0 + 2][(index[2] & 4095) + offsetIndex], table[j0 + 3][(index[3] & 4095) + offsetIndex]);
            };
            const Float4 a0 = at (lowTable, 0), a1 = at (lowTable, 1);
            const Float4 b0 = at (highTable, 0), b1 = at (highTable, 1);
            const Float4 a = a0 + (a1 - a0) * frac;
            const Float4 b = b0 + (b1 - b0) * frac;
            result[h] = a + (b - a) * weights[h];
        }

        if (! usual)
        {
            alignas (16) float values[8];
            result[0].store (values);
            result[1].store (values + 4);
            for (int j = 0; j < numPartials; ++j)
            {
                oscillators[j].setPhase (phaseOf (p, j));
                values[j] = oscillators[j].getSample (partials[j].shape.getCurrentValue(), offset);
            }
            values[7] = values[6];
            result[0] = Float4::load (values);
            result[1] = Float4::load (values + 4);
        }
    };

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

        if (pending)
            filter.begin (pendingLeft, pendingRight, pendingCutLeft, pendingCutRight);

        const int k = juce::jlimit (0, 5, juce::roundToInt (inversionSmoothed.getNextValue()));
        if (k != currentInversion)
        {
            currentInversion = k;
            updateScaffold();
            setLanes (ratios, partialRatio, partialRatio[6]);
            partialsMoving = true;
            levelsMoving = true;
            harmonicsMayDiffer = true;
        }

        const float t = tiltSmoothed.getNextValue();

        if (envelopesMayDiffer)
        {
            applyEnvelopeParameters (envWarp + 1.0f);
            envelopesMayDiffer = false;
        }

        const bool sounding = ampEnvelope.isActive();
        const float a = ampEnvelope.getNextSample();
        const float e = filterEnvelope.getNextSample();

        if (ampReleasing && ! ampEnvelope.isActive())
        {
            ampReleasing = false;
            envelopesMayDiffer = true;
        }
        if (filterReleasing && ! filterEnvelope.isActive())
        {
            filterReleasing = false;
            envelopesMayDiffer = true;
        }

        const float vel = velocitySmoothed.getNextValue();
        currentAmplitude = vel * a;

        if (! ampEnvelope.isActive())
        {
            if (pending)
                completePending (i - 1);
            depthSmoothed.getNextValue();
            girthSmoothed.getNextValue();
            overloadSmoothed.getNextValue();

            // The note has just ended: ladders still ringing fade out on silence.
            if (sounding && filter.peakState() >= ringThreshold)
                tailSamplesLeft = tailFadeSamples;

            float yLeft = 0.0f, yRight = 0.0f;
            if (tailSamplesLeft > 0)
            {
                filter.process (yLeft, yRight, pendingCutLeft, pendingCutRight);
                const float fade = (float) --tailSamplesLeft / (float) tailFadeSamples;
                yLeft *= fade;
                yRight *= fade;
            }
            left[i] = yLeft;
            right[i] = yRight;
            lastOutputLeft = 0.0;
            lastOutputRight = 0.0;
            continue;
        }

        if (pending && phaseModulated)
            filter.stage<0>();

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
        if (stereoLfoPhase >= twoPiF)
            stereoLfoPhase -= twoPiF;

        // With no girth the offsets are 0 whatever the sines give.
        const float tapDepth = 5.0f * D;
        int offsetLeft = 0, offsetRight = 0;
        if (tapDepth != 0.0f)
        {
            const auto sines = vecmath::sin4 (vecmath::Float4::lanes (stereoLfoPhase, stereoLfoPhase + piF, 0.0f, 0.0f));
            offsetLeft = (int) (sines.lane0() * tapDepth);
            offsetRight = (int) (sines.lane1() * tapDepth);
        }

        if (pending && phaseModulated)
            filter.stage<1>();

        // Tilt weights follow the tilt and the harmonic numbers only.
        bool weightsChanged = ! cache.tiltWeightsValid || t != cache.weightTilt;
        for (int j = 0; j < numPartials && ! weightsChanged && harmonicsMayDiffer; ++j)
            weightsChanged = partialHarmonic[j] != cache.weightHarmonic[j];
        harmonicsMayDiffer = false;
        if (weightsChanged)
        {
            cache.weightTilt = t;
            for (int j = 0; j < numPartials; ++j)
            {
                cache.weightHarmonic[j] = partialHarmonic[j];
                cache.tiltWeights[j] = tiltWeight (partialHarmonic[j], t);
            }
            cache.tiltWeightsValid = true;
        }

        // The normalised amplitudes follow the weights and the levels only.
        bool ampsChanged = weightsChanged || ! cache.partialAmpsValid;
        if (levelsMoving)
        {
            levelsMoving = false;
            for (int j = 0; j < numPartials; ++j)
            {
                levels[j] = partials[j].level.getNextValue();
                ampsChanged = ampsChanged || levels[j] != cache.ampLevels[j];
                levelsMoving = levelsMoving || partials[j].level.isSmoothing();
            }
        }
        if (ampsChanged)
        {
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
            setLanes (amps, cache.partialAmps, 0.0f);
        }

        const float o = juce::jlimit (0.0f, 1.0f, overloadSmoothed.getNextValue());
        if (o != cache.overloadInput)
        {
            cache.overloadInput = o;
            cache.overloadDrive = std::pow (o, 3.0f) * 2.5f + 1.0f;
            cache.overloadMix = std::pow (o, 2.0f);
        }
        const float drive = cache.overloadDrive;
        const float mix = cache.overloadMix;

        if (pending && phaseModulated)
            filter.stage<2>();

        const float sinceStart = (float) samplesSinceNoteStart;

        if (partialsMoving)
        {
            partialsMoving = false;
            for (int j = 0; j < numPartials; ++j)
            {
                auto& slot = partials[j];
                shapes[j] = slot.shape.getNextValue();
                gainsLeft[j] = slot.gainLeft.getNextValue();
                gainsRight[j] = slot.gainRight.getNextValue();
                partialsMoving = partialsMoving || slot.shape.isSmoothing() || slot.gainLeft.isSmoothing()
                                 || slot.gainRight.isSmoothing();
            }
            shapes[7] = shapes[6];
            gainsLeft[7] = gainsRight[7] = 0.0f;
            updateShapes();
        }

        // A count at or past the span gives a ratio of at least 1, clamped to 1.
        Float4 onset[2] { Float4::broadcast (1.0f), Float4::broadcast (1.0f) };
        if (sinceStart < maxSpan)
        {
            const Float4 count = Float4::broadcast (sinceStart);
            for (int h = 0; h < 2; ++h)
                onset[h] = selectGreater (spans[h], count, count / spans[h], onset[h]);
        }

        Float4 frequency[2];
        const Float4 one = Float4::broadcast (1.0f);
        for (int h = 0; h < 2; ++h)
        {
            Float4 dp = drifts[h] + driftSteps[h];
            dp = selectGreater (one, dp, dp, dp - one);
            drifts[h] = dp;
            // The phase stays in [0, 1) as it runs; floor is for anything else.
            Float4 frac = dp;
            if (! vecmath::allInRange (dp, 0.0f, 1.0f))
            {
                alignas (16) float v[4];
                dp.store (v);
                for (float& x : v)
                    x = (x >= 0.0f && x < 1.0f) ? x : x - std::floor (x);
                frac = Float4::load (v);
            }
            const Float4 four = Float4::broadcast (4.0f);
            const Float4 triangle = selectGreater (Float4::broadcast (0.5f), frac, four * frac - one,
                                                   Float4::broadcast (3.0f) - four * frac);
            frequency[h] = (Float4::broadcast (G) * ratios[h]) * (triangle * 0.001f + 1.0f);
            if (! vecmath::allInRange (frequency[h], 8.0f, std::nextafter (20000.0f, 1.0e9f)))
            {
                alignas (16) float v[4];
                frequency[h].store (v);
                for (float& f : v)
                    if (! (f >= 8.0f && f <= 20000.0f))
                        f = ! std::isfinite (f) ? 440.0f : (f < 8.0f ? 8.0f : 20000.0f);
                frequency[h] = Float4::load (v);
            }
        }
        frequency[0].store (lastFrequency);
        frequency[1].store (lastFrequency + 4);
        frequencySet = true;

        if (pending)
        {
            if (phaseModulated)
                finishPending (i - 1);
            else
                filter.stage<0>();
        }

        const double prevLeft = std::isfinite (lastOutputLeft) ? lastOutputLeft : 0.0;
        const double prevRight = std::isfinite (lastOutputRight) ? lastOutputRight : 0.0;
        const double pmLeft = (double) fb * prevLeft * 0.45;
        const double pmRight = (double) fb * prevRight * 0.45;

        Float4 gain[2] { onset[0] * amps[0], onset[1] * amps[1] };
        if (anyNotAtMost (frequency[0], Float4::broadcast (F)) || anyNotAtMost (frequency[1], Float4::broadcast (F)))
        {
            alignas (16) float v[8];
            for (int j = 0; j < 8; ++j)
                v[j] = lastFrequency[j] <= F ? 1.0f : std::exp (-(lastFrequency[j] - F) * 0.0008f);
            gain[0] = gain[0] * Float4::load (v);
            gain[1] = gain[1] * Float4::load (v + 4);
        }

        // One read, or one per channel when each has its own phase modulation
        // (a single call site, so the read is inlined). With the Haas delay on,
        // every delayed partial's right channel taps the ring of left reads:
        // of the right reads only the first partial's is heard.
        Float4 sampleLeft[2], sampleRight[2];
        const bool rightFromRing = phaseModulated && D > 0.0f && allPartialsDelayed;
        const int reads = phaseModulated && ! rightFromRing ? 2 : 1;
        for (int c = 0; c < reads; ++c)
            readLanes (phases, phaseModulated ? (c == 0 ? pmLeft : pmRight) : 0.0, c == 0 ? sampleLeft : sampleRight);
        float firstRight = 0.0f;
        if (reads == 1)
        {
            sampleRight[0] = sampleLeft[0];
            sampleRight[1] = sampleLeft[1];
            if (rightFromRing)
            {
                oscillators[0].setPhase (phases[0].lane0());
                firstRight = oscillators[0].getSample (partials[0].shape.getCurrentValue(), pmRight);
            }
        }

        if (pending && ! phaseModulated)
            filter.stage<1>();

        // Haas delay: the ring carries the left read; each channel taps it.
        if (D > 0.0f)
        {
            alignas (16) float inL[8], inR[8];
            sampleLeft[0].store (inL);
            sampleLeft[1].store (inL + 4);
            sampleRight[0].store (inR);
            sampleRight[1].store (inR + 4);
            if (rightFromRing)
                inR[0] = firstRight;
            // The taps follow the girth and the LFO's whole-sample offsets only.
            if (D != tapsGirth || offsetLeft != tapsOffsetLeft || offsetRight != tapsOffsetRight)
            {
                tapsGirth = D;
                tapsOffsetLeft = offsetLeft;
                tapsOffsetRight = offsetRight;
                for (int j = 0; j < numPartials; ++j)
                {
                    const int base = (int) ((float) partials[j].delayLength * D);
                    tapsLeft[j] = juce::jlimit (0, PartialSlot::delaySize - 1, base + offsetLeft);
                    tapsRight[j] = juce::jlimit (0, PartialSlot::delaySize - 1, base + offsetRight);
                }
            }

            for (int j = 0; j < numPartials; ++j)
            {
                auto& slot = partials[j];
                if (slot.delayLength <= 0)
                    continue;

                const float sL = inL[j];
                const int tapLeft = tapsLeft[j];
                const int tapRight = tapsRight[j];

                if (tapLeft == 0 && tapRight == 0)
                {
                    inR[j] = sL;
                }
                else
                {
                    constexpr int mask = PartialSlot::delaySize - 1;
                    slot.delay[slot.delayWritePos] = sL;
                    inL[j] = tapLeft > 0 ? slot.delay[(slot.delayWritePos - tapLeft) & mask] : sL;
                    inR[j] = tapRight > 0 ? slot.delay[(slot.delayWritePos - tapRight) & mask] : sL;
                    slot.delayWritePos = (slot.delayWritePos + 1) & mask;
                    if (slot.delayUsed < PartialSlot::delaySize)
                        ++slot.delayUsed;
                }
            }
            sampleLeft[0] = Float4::lanes (inL[0], inL[1], inL[2], inL[3]);
            sampleLeft[1] = Float4::lanes (inL[4], inL[5], inL[6], inL[7]);
            sampleRight[0] = Float4::lanes (inR[0], inR[1], inR[2], inR[3]);
            sampleRight[1] = Float4::lanes (inR[4], inR[5], inR[6], inR[7]);
        }

        Float4 partLeft[2], partRight[2];
        for (int h = 0; h < 2; ++h)
        {
            partLeft[h] = (sampleLeft[h] * gain[h]) * panLeft[h];
            partRight[h] = (sampleRight[h] * gain[h]) * panRight[h];
        }

        // Advance: increment = frequency x radians per sample, then the one wrap.
        {
            Double2 increment[4];
            vecmath::widen (frequency[0], increment[0], increment[1]);
            vecmath::widen (frequency[1], increment[2], increment[3]);
            bool usual = true;
            Double2 before[4];
            for (int q = 0; q < 4; ++q)
            {
                before[q] = phases[q];
                increment[q] = increment[q] * radians[q];
                const Double2 x = phases[q] + increment[q];
                phases[q] = selectGreater (Double2::broadcast (turn), x, x, x - Double2::broadcast (turn));
                usual = usual && (phasesInRange || (allInRange (x, 0.0, 2.0 * turn) && allInRange (phases[q], 0.0, turn)));
            }
            if (! usual)
            {
                for (int j = 0; j < numPartials; ++j)
                {
                    auto& osc = oscillators[j];
                    osc.setPhase (phaseOf (before, j));
                    osc.setFrequency ((double) lastFrequency[j]);
                    osc.advance();
                }
                oscillatorPhases (phases);
            }
        }

        if (pending && ! phaseModulated)
            filter.stage<2>();

        // Fold-back overload, keeping the partials' proportions.
        const float sumL = vecmath::sum (partLeft[0] + partLeft[1]);
        const float sumR = vecmath::sum (partRight[0] + partRight[1]);

        // With no overload mix each scale is sum / sum, exactly 1 for a finite
        // sum: the fold is left out of the sample's chain of dependent steps.
        if (mix != 0.0f || ! std::isfinite (sumL + sumR))
        {
            const float yL = fold (sumL * drive);
            const float yR = fold (sumR * drive);

            if (std::abs (sumL) > 1e-12f)
            {
                const float scale = ((yL - sumL) * mix + sumL) / sumL;
                partLeft[0] = partLeft[0] * scale;
                partLeft[1] = partLeft[1] * scale;
            }

            if (std::abs (sumR) > 1e-12f)
            {
                const float scale = ((yR - sumR) * mix + sumR) / sumR;
                partRight[0] = partRight[0] * scale;
                partRight[1] = partRight[1] * scale;
            }
        }

        partLeft[0].store (leftPartial);
        partLeft[1].store (leftPartial + 4);
        partRight[0].store (rightPartial);
        partRight[1].store (rightPartial + 4);

        body.process (out, leftPartial, rightPartial, vel, E, D);

        if (pending)
            finishPending (i - 1);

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

        pendingLeft = L;
        pendingRight = R;
        pendingCutLeft = juce::jmin (cap, cutLeft);
        pendingCutRight = juce::jmin (cap, cutRight);
        pending = true;
        ++samplesSinceNoteStart;
    }

    if (pending)
    {
        filter.begin (pendingLeft, pendingRight, pendingCutLeft, pendingCutRight);
        completePending (numSamples - 1);
    }
    filter.store (ladderLeft, ladderRight);
    ladderCutoffLeft = pendingCutLeft;
    ladderCutoffRight = pendingCutRight;

    alignas (16) float drift[8];
    drifts[0].store (drift);
    drifts[1].store (drift + 4);
    for (int j = 0; j < numPartials; ++j)
    {
        driftPhase[j] = drift[j];
        oscillators[j].setPhase (phaseOf (phases, j));
        if (frequencySet)
            oscillators[j].setFrequency ((double) lastFrequency[j]);
    }

    for (int i = phaseModulated ? 0 : juce::jmax (0, numSamples - sweepLag); i < numSamples; ++i)
        sweep.step (left[i], right[i]);
    sweep.store (allpass);

    if (isIdle())
        resetVoice();
}

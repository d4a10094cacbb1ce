/*
 * Runs the single voice's control side: preparing for a sample rate, tracking held keys, setting
 * parameters and returning the voice to rest. prepare stands every smoother at its parameter's
 * present value, so the processor must set the parameters before calling it. noteOn and noteOff
 * keep a last-note-priority key stack and either start a fresh note (pitch and velocity jump,
 * oscillator phases re-randomised) or glide legato toward the newest held key. Scaffold-shaping
 * setters call updateScaffold, which recomputes the partial targets through HarmonicScaffold
 * unless its cached inputs match. resetVoice and resetVoiceKeepingRing clear the per-note state
 * that render fills.
 */
#include "ScaffoldEngine.h"

#include <algorithm>
#include <cmath>

namespace
{
// A NaN input fails the comparison and yields lo, so every envelope time set through this is at
// least lo.
inline float atLeast (float v, float lo) noexcept
{
    return v >= lo ? v : lo;
}

using enginemath::clampSafe;
} // namespace

// Partial 0 is never delayed; the others get growing Haas offsets, e.g. partial 6 at 48 kHz is
// 0.0145 * 48000 = 696 samples.
const float ScaffoldEngine::partialDelaySeconds[numPartials] { 0.0f, 0.0021f, 0.0044f, 0.0068f, 0.0093f, 0.0119f, 0.0145f };

void ScaffoldEngine::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    stereoLfoPhase = 0.0f;
    // One millisecond in samples: 44.1 at 44.1 kHz, 48 at 48 kHz.
    declickSamples = (float) (newSampleRate * 0.001);
    // Keeps the cutoff below Nyquist: 44.1 kHz gives 20947.5 Hz, while 48 kHz and above hit the
    // 21000 Hz cap.
    maxCutoff = juce::jmin ((float) newSampleRate * 0.475f, 21000.0f);
    stereoLfoIncrement = 0.31415927f / (float) newSampleRate;

    // Starts each partial's drift at a different phase (0, 1/7, ... 6/7), so the partials do not
    // drift in step.
    for (int k = 0; k < numPartials; ++k)
        driftPhase[k] = (float) k / 7.0f;

    allpass.prepare (newSampleRate);

    // Every smoother stands at its parameter's value (the processor sets the
    // parameters first), so the first note after a prepare sounds like the
    // next: no ramp from a default. Ramp lengths in double seconds: float
    // constants would lose a step.
    const auto standAt = [newSampleRate] (EngineSmoother& smoother, double rampSeconds, float value) noexcept
    {
        smoother.reset (newSampleRate, rampSeconds);
        smoother.setCurrentAndTargetValue (value);
    };
    standAt (cutoffSmoothed, 0.01, cutoff);
    standAt (velocitySmoothed, 0.015, 0.0f);
    // A zero glide time would give a zero-length ramp, so at least 3 ms is applied.
    appliedGlideTime = juce::jmax (glideTime, 0.003f);
    // Velocity and pitch stand at zero because no note sounds yet; noteOn sets them directly for a
    // fresh note.
    standAt (glideFrequency, (double) appliedGlideTime, 0.0f);

    // A prepare while a note sounds must not leave the voice active at the
    // reset pitch: the next note then starts fresh instead of gliding from it.
    ampEnvelope.reset();
    filterEnvelope.reset();
    ampReleasing = false;
    filterReleasing = false;
    ampEnvelope.setSampleRate (newSampleRate);
    filterEnvelope.setSampleRate (newSampleRate);
    standAt (sustainSmoothed, 0.02, ampParams.sustain);
    ampEnvelope.setParameters (ampParams);
    filterEnvelope.setParameters (filterParams);
    cache.ampApplied = ampParams;
    cache.filterApplied = filterParams;

    standAt (depthSmoothed, 0.02, depth);
    standAt (girthSmoothed, 0.02, girth);
    standAt (overloadSmoothed, 0.02, overload);
    standAt (tiltSmoothed, 0.02, tilt);
    // Inversion ramps as a float, while currentInversion holds the integer the scaffold is
    // computed from.
    standAt (inversionSmoothed, 0.02, (float) inversion);
    currentInversion = inversion;
    standAt (resonanceSmoothed, 0.02, resonance);
    standAt (egrAmountSmoothed, 0.02, egrAmount);
    standAt (keyTrackingSmoothed, 0.02, keyTracking);

    for (int i = 0; i < numPartials; ++i)
    {
        oscillators[i].prepare (newSampleRate);

        auto& p = partials[i];
        standAt (p.level, 0.01, 0.0f);
        standAt (p.shape, 0.01, 0.0f);
        standAt (p.gainLeft, 0.01, 1.0f);
        standAt (p.gainRight, 0.01, 0.0f);

        // Truncated to whole samples and capped at delaySize - 1 (16383); e.g. partial 3 at 48 kHz
        // gives 326.4, so 326.
        p.delayLength = i == 0 ? 0
                               : juce::jmin ((int) ((double) partialDelaySeconds[i] * newSampleRate),
                                             PartialSlot::delaySize - 1);
    }

    // The voice's rest state (delay lines cleared among it), so the first note after a prepare starts from silence.
    resetVoice();

    // The stereo gains stand at the scaffold's pans, where a voice reset leaves them.
    cache.scaffoldTargetsValid = false;
    // The cache was just invalidated, so this always recomputes the pan targets.
    updateScaffold();
    for (auto& p : partials)
    {
        // Snapping current to target stops the first note from sweeping across the stereo field.
        p.gainLeft.setCurrentAndTargetValue (p.gainLeft.getTargetValue());
        p.gainRight.setCurrentAndTargetValue (p.gainRight.getTargetValue());
    }
}

float ScaffoldEngine::noteToFrequency (int note) const noexcept
{
    // Exact A4 without a pow rounding error.
    if (note == 69)
        return 440.0f;

    // Note 81 gives 880 Hz; note 136 gives about 21090 Hz, which the limit below brings down to
    // 20000 Hz.
    const float f = 440.0f * std::pow (2.0f, (float) (note - 69) / 12.0f);

    // Extreme note numbers can overflow pow; the fallback keeps the oscillators fed with a finite
    // pitch.
    if (! std::isfinite (f))
        return 440.0f;

    return juce::jlimit (8.0f, 20000.0f, f);
}

void ScaffoldEngine::noteOn (int key, float velocity) noexcept
{
    // A note arriving while the ladders still ring hands that tail over before the new note
    // starts.
    if (tailSamplesLeft > 0)
        takeOverRing();

    // A key already held is not stored twice, so a single noteOff removes it; once maxKeys are
    // stored, further new keys are not added.
    bool held = false;
    for (int i = 0; i < noteCount; ++i)
        if (noteStack[i] == key)
            held = true;

    if (! held && noteCount < maxKeys)
        noteStack[noteCount++] = key;

    const float v = clampSafe (velocity, 0.0f, 1.0f);
    // Read before the envelopes retrigger: it decides between a fresh start and a legato glide.
    const bool sounding = ampEnvelope.isActive();
    const float f = noteToFrequency (noteCount > 0 ? noteStack[noteCount - 1] : key);

    ampEnvelope.noteOn();
    filterEnvelope.noteOn();
    ampReleasing = false;
    filterReleasing = false;

    // A fresh note jumps to its pitch and velocity; a note over a sounding one ramps to them, so
    // the pitch glides.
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

    // After a voice reset the partial levels stand at zero and the cache is invalid, so this
    // re-aims them; otherwise the cache check returns at once.
    updateScaffold();
}

void ScaffoldEngine::noteOff (int key) noexcept
{
    // A key not held (released already, or never stored) changes nothing: a
    // second note-off would restart the release from its present level.
    const int index = (int) (std::find (noteStack, noteStack + noteCount, key) - noteStack);
    // A key not found leaves the index at noteCount.
    if (index == noteCount)
        return;

    // Shifting the later keys down keeps their order, so the top of the stack stays the most
    // recent held key.
    std::copy (noteStack + index + 1, noteStack + noteCount, noteStack + index);
    --noteCount;
    noteStack[noteCount] = 0;

    // With keys still held, the envelopes keep going and the pitch glides back to the newest
    // remaining key.
    if (noteCount > 0)
    {
        glideFrequency.setTargetValue (noteToFrequency (noteStack[noteCount - 1]));
        return;
    }

    ampEnvelope.noteOff();
    filterEnvelope.noteOff();
    // Set only while still active, so an envelope that ended at once gets parameters again.
    ampReleasing = ampEnvelope.isActive();
    filterReleasing = filterEnvelope.isActive();
}

void ScaffoldEngine::releaseAllKeys() noexcept
{
    if (noteCount == 0)
        return;
    // Only the top key left, so the pitch does not glide on the way out.
    noteStack[0] = noteStack[noteCount - 1];
    std::fill (noteStack + 1, noteStack + noteCount, 0);
    noteCount = 1;
    // With exactly one key left, noteOff takes the release path.
    noteOff (noteStack[0]);
}

void ScaffoldEngine::silence() noexcept
{
    // Envelopes stop without a release; unlike releaseAllKeys nothing fades.
    ampEnvelope.reset();
    filterEnvelope.reset();
    ampReleasing = false;
    resetVoice();
    // Reports silence at once, before the next render updates it.
    currentAmplitude = 0.0f;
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
    cutoff = clampSafe (hz, 20.0f, 21000.0f);
    // Cutoff and resonance only retarget their smoothers; the scaffold does not depend on them.
    cutoffSmoothed.setTargetValue (cutoff);
}

void ScaffoldEngine::setResonance (float value) noexcept
{
    resonance = clampSafe (value, 0.0f, 4.0f);
    resonanceSmoothed.setTargetValue (resonance);
}

void ScaffoldEngine::setAmpEnvelope (float attack, float decay, float sustain, float release) noexcept
{
    ampParams.attack = atLeast (attack, 0.001f);
    ampParams.decay = atLeast (decay, 0.001f);
    ampParams.sustain = clampSafe (sustain, 0.0f, 1.0f);
    ampParams.release = atLeast (release, 0.001f);
    ampAttack = ampParams.attack;
    // The sustain level ramps; the envelope gets the current ramp value, not the target, so its
    // level does not jump.
    sustainSmoothed.setTargetValue (ampParams.sustain);

    // Skipped while releasing, as new parameters would override the release rate noteOff derived.
    if (! ampReleasing)
    {
        auto applied = ampParams;
        applied.sustain = sustainSmoothed.getCurrentValue();
        ampEnvelope.setParameters (applied);
        cache.ampApplied = applied;
    }
}

void ScaffoldEngine::setFilterEnvelope (float attack, float decay, float sustain, float release) noexcept
{
    // Only stored: nothing here passes them to filterEnvelope.
    filterParams.attack = atLeast (attack, 0.001f);
    filterParams.decay = atLeast (decay, 0.001f);
    filterParams.sustain = clampSafe (sustain, 0.0f, 1.0f);
    filterParams.release = atLeast (release, 0.001f);
}

void ScaffoldEngine::setEnvWarp (float value) noexcept     { envWarp = clampSafe (value, -1.0f, 1.0f); }
void ScaffoldEngine::setGlideTime (float seconds) noexcept { glideTime = clampSafe (seconds, 0.0f, 2.0f); }

void ScaffoldEngine::setEgrAmount (float value) noexcept
{
    egrAmount = clampSafe (value, -1.0f, 1.0f);
    egrAmountSmoothed.setTargetValue (egrAmount);
}

void ScaffoldEngine::setKeyTracking (float value) noexcept
{
    keyTracking = clampSafe (value, 0.0f, 1.0f);
    keyTrackingSmoothed.setTargetValue (keyTracking);
}

void ScaffoldEngine::setTilt (float value) noexcept
{
    tilt = clampSafe (value, -1.0f, 1.0f);
    tiltSmoothed.setTargetValue (tilt);
}

void ScaffoldEngine::setInversion (int value) noexcept
{
    // Six inversions, 0 to 5; only the smoother's target moves here, while currentInversion and
    // the scaffold are left as they are.
    inversion = juce::jlimit (0, 5, value);
    inversionSmoothed.setTargetValue ((float) inversion);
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

    // The first 13 steps are searched; the strict comparison keeps the earlier step when two lie
    // equally close.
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
    // Quantizing before the cache check means harmony moves that snap to the same step leave the
    // targets untouched.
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
        // Ratios and harmonic numbers take effect at once; levels, shapes and pans ramp through
        // their smoothers.
        partialRatio[i] = targets.ratio[i];
        partialHarmonic[i] = targets.harmonic[i];

        auto& p = partials[i];
        p.level.setTargetValue (targets.level[i]);
        p.shape.setTargetValue (targets.shape[i]);
        p.gainLeft.setTargetValue (targets.pan[i][0]);
        p.gainRight.setTargetValue (targets.pan[i][1]);
    }
}

// The full rest state: unlike resetVoiceKeepingRing, this also clears the all-pass chain and both
// ladders.
void ScaffoldEngine::resetVoice() noexcept
{
    resetVoiceKeepingRing();
    allpass.reset();
    ladderLeft.reset();
    ladderRight.reset();
}

// All of the rest state but the ladders and the all-pass chain.
void ScaffoldEngine::resetVoiceKeepingRing() noexcept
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
        // Only the written span is cleared; after a clear writes start at index 0, so the rest of
        // the ring is already zero.
        std::fill (p.delay, p.delay + p.delayUsed, 0.0f);
        p.delayUsed = 0;
        p.delayWritePos = 0;
    }
    // Levels now stand at zero whatever the cached inputs say, so the next updateScaffold must
    // recompute.
    cache.scaffoldTargetsValid = false;

    body.reset();
    lastOutputLeft = 0.0;
    lastOutputRight = 0.0;
    // The filter envelope rests here but the amplitude envelope does not; callers that need it
    // idle reset it themselves.
    filterEnvelope.reset();
    filterReleasing = false;
    // Ends any ladder tail fade, so isIdle depends only on the amplitude envelope.
    tailSamplesLeft = 0;
}

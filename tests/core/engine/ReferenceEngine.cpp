/*
 * Renders the voice plainly, one sample at a time, for comparison with the engine's own loop. Each
 * sample steps the smoothers and both envelopes, then builds every partial with drift, filter
 * attenuation, warp-ordered onset and a Haas delay. The sum is folded back for overload and passed
 * through the body, declick and output saturation, then filtered by two PlainLadders. When the
 * amplitude envelope stops, the ladders ring out on silence under a raised-cosine fade, and a new
 * note during the fade scales their state to the fade level. The allpass chain then runs over the
 * whole block, and the remaining ring is published through tailSamplesLeft.
 */
#include "ReferenceEngine.h"

#include <cmath>

// Raised cosine over ringLength: 1 when samplesLeft equals ringLength, 0 at zero. For example,
// ringLength 4410 and samplesLeft 2205 give 0.5 - 0.5·cos(π/2) = 0.5. ringLength is at least 1
// whenever a ring has started.
float ScaffoldEngineTestAccess::ReferenceEngine::ringFadeGain (int samplesLeft) const noexcept
{
    return 0.5f - 0.5f * std::cos (3.1415927f * (float) samplesLeft / (float) ringLength);
}

// Scales both ladders' stages and last outputs by the gain the fade has reached, so the new note
// starts from the ring's current level rather than its full level, then ends the ring.
void ScaffoldEngineTestAccess::ReferenceEngine::takeOverRing() noexcept
{
    const float gain = ringFadeGain (ringLeft);
    for (auto* ladder : { &plainLeft, &plainRight })
    {
        for (float& s : ladder->stage)
            s *= gain;
        ladder->lastOutput *= gain;
    }
    ringLeft = 0;
}

void ScaffoldEngineTestAccess::ReferenceEngine::render (float* left, float* right, int numSamples) noexcept
{
    constexpr float twoPi = 6.2831855f;
    constexpr float pi = 3.1415927f;

    // Glide time has a 3 ms floor. glideFrequency is reset only when the applied time changes by
    // more than 1e-6 s.
    const float glideSeconds = juce::jmax (glideTime, 0.003f);
    if (std::abs (glideSeconds - appliedGlideTime) > 1e-6f)
    {
        glideFrequency.reset (sampleRate, (double) glideSeconds);
        appliedGlideTime = glideSeconds;
    }

    updateScaffold();

    // The engine's note-on found the ring fading (it knows of the fade through
    // tailSamplesLeft, which is kept here) and started a fresh note.
    if (ringLeft > 0 && ampEnvelope.isActive())
        takeOverRing();
    const float rateF = (float) sampleRate;
    // cap limits the cutoffs kept for the ring to 0.475 of the rate and to 21000 Hz at most.
    const float cap = juce::jmin ((float) (sampleRate * 0.475), 21000.0f);
    const int64_t declickLength = (int64_t) declickSamples;

    float levels[numPartials];
    float weights[numPartials];
    float leftPartial[numPartials];
    float rightPartial[numPartials];
    float out[2];

    for (int i = 0; i < numSamples; ++i)
    {
        // Inversion is smoothed as a float and rounded into 0..5. The scaffold is rebuilt only on
        // the sample where the rounded value changes.
        const int k = juce::jlimit (0, 5, juce::roundToInt (inversionSmoothed.getNextValue()));
        if (k != currentInversion)
        {
            currentInversion = k;
            updateScaffold();
        }

        const float tiltNow = tiltSmoothed.getNextValue();

        const float r = resonanceSmoothed.getNextValue();
        // Phase-modulation feedback starts above resonance 3.5 and reaches 1 at 4. For example, r
        // = 3.7 gives 0.4.
        const float fb = r > 3.5f ? juce::jmin (2.0f * (r - 3.5f), 1.0f) : 0.0f;
        const float egrNow = egrAmountSmoothed.getNextValue();
        const float keyTrackingNow = keyTrackingSmoothed.getNextValue();
        // Sustain's value is unused here, but its smoother is stepped so its ramp still advances
        // one step per sample.
        sustainSmoothed.getNextValue();
        applyEnvelopeParameters (envWarp + 1.0f);

        // sounding is read before getNextSample, so it tells whether the envelope was active on
        // entry to this sample. The ring can only start on the sample where it was active and has
        // just stopped.
        const bool sounding = ampEnvelope.isActive();
        const float ampLevel = ampEnvelope.getNextSample();
        const float filterLevel = filterEnvelope.getNextSample();

        if (ampReleasing && ! ampEnvelope.isActive())
            ampReleasing = false;
        if (filterReleasing && ! filterEnvelope.isActive())
            filterReleasing = false;

        const float vel = velocitySmoothed.getNextValue();
        currentAmplitude = vel * ampLevel;

        // Silent sample: the depth, girth and overload smoothers still step, so their ramps keep
        // the same timing as on sounding samples. No partials are computed.
        if (! ampEnvelope.isActive())
        {
            depthSmoothed.getNextValue();
            girthSmoothed.getNextValue();
            overloadSmoothed.getNextValue();

            float peak = 0.0f;
            for (const auto* ladder : { &plainLeft, &plainRight })
                for (float s : ladder->stage)
                    peak = juce::jmax (peak, std::abs (s));
            // A ring starts when either ladder holds a stage of at least 0.001. Its length is the
            // larger of 25 ms and four periods of the lower last cutoff (floored at 20 Hz). For
            // example, at 176400 Hz and 100 Hz, 4/100 = 0.04 s gives 7056 samples.
            if (sounding && peak >= 0.001f)
            {
                const float lowest = juce::jmax (juce::jmin (lastCutoffLeft, lastCutoffRight), 20.0f);
                ringLength = juce::jmax (1, (int) (sampleRate * juce::jmax (0.025, 4.0 / (double) lowest)));
                ringLeft = ringLength;
            }

            float yLeft = 0.0f, yRight = 0.0f;
            if (ringLeft > 0)
            {
                // ringLeft is decremented first, so the first ring sample has a gain just under 1
                // and the last has gain 0.
                const float gain = ringFadeGain (--ringLeft);
                yLeft = plainLeft.process (0.0f, lastCutoffLeft, r, sampleRate) * gain;
                yRight = plainRight.process (0.0f, lastCutoffRight, r, sampleRate) * gain;
            }
            left[i] = yLeft;
            right[i] = yRight;
            // The feedback memory is cleared while silent, so a fresh note's phase modulation
            // starts from 0.
            lastOutputLeft = 0.0;
            lastOutputRight = 0.0;
            continue;
        }

        const float smoothedCutoff = cutoffSmoothed.getNextValue();
        const float pitch = glideFrequency.getNextValue();
        // Key tracking scales the cutoff by 2^(tracking × octaves from 440 Hz). For example,
        // tracking 1 at 880 Hz doubles it. A non-positive pitch leaves it unscaled.
        const float tracking = pitch > 0.0f ? std::pow (2.0f, keyTrackingNow * std::log2 (pitch / 440.0f)) : 1.0f;
        // The filter envelope adds 3500 Hz times its level times the amount. The result is clamped
        // to 20..21000 Hz, and a non-finite value becomes 21000.
        float filterHz = tracking * smoothedCutoff + (filterLevel * egrNow) * 3500.0f;
        if (! std::isfinite (filterHz))
            filterHz = 21000.0f;
        else if (filterHz < 20.0f)
            filterHz = 20.0f;
        else
            filterHz = juce::jmin (filterHz, 21000.0f);

        const float smoothedDepth = depthSmoothed.getNextValue();
        const float smoothedGirth = girthSmoothed.getNextValue();

        // Girth spreads the two cutoffs symmetrically. Girth 0.4 gives s = 1.01, so left is 1.01
        // and right 0.99 times filterHz, each then limited to 20 Hz..maxCutoff.
        const float s = smoothedGirth * 0.025f + 1.0f;
        float cutLeft = filterHz * s;
        float cutRight = (2.0f - s) * filterHz;
        cutLeft = cutLeft < 20.0f ? 20.0f : juce::jmin (cutLeft, maxCutoff);
        cutRight = cutRight < 20.0f ? 20.0f : juce::jmin (cutRight, maxCutoff);

        // A single subtraction keeps the phase below 2π only while the increment is below one
        // turn.
        stereoLfoPhase += stereoLfoIncrement;
        if (stereoLfoPhase >= twoPi)
            stereoLfoPhase -= twoPi;

        // Tap offsets are truncated toward zero and reach at most ±5 samples at full girth. The
        // right offset is the left one in opposite phase.
        const int offsetLeft = (int) (std::sin (stereoLfoPhase) * (5.0f * smoothedGirth));
        const int offsetRight = (int) (std::sin (stereoLfoPhase + pi) * (5.0f * smoothedGirth));

        for (int j = 0; j < numPartials; ++j)
        {
            levels[j] = partials[j].level.getNextValue();
            weights[j] = tiltWeight (partialHarmonic[j], tiltNow);
        }

        // Tilt normalisation: norm = sqrt(Σlevel² / Σ(weight·level)²) keeps the weighted partials
        // at the power of the unweighted ones. For example, one partial at level 1 with weight 2
        // gets norm 0.5 and amplitude 1.
        float sw = 0.0f, sl = 0.0f;
        for (int j = 0; j < numPartials; ++j)
        {
            const float wl = weights[j] * levels[j];
            sw += wl * wl;
            sl += levels[j] * levels[j];
        }
        const float norm = sw > 1e-12f ? std::sqrt (sl / sw) : 1.0f;

        const float o = juce::jlimit (0.0f, 1.0f, overloadSmoothed.getNextValue());
        // Overload o gives drive 1 + 2.5·o³ and fold mix o². For example, o = 0.5 gives drive
        // 1.3125 and mix 0.25.
        const float drive = std::pow (o, 3.0f) * 2.5f + 1.0f;
        const float mix = std::pow (o, 2.0f);

        const double prevLeft = std::isfinite (lastOutputLeft) ? lastOutputLeft : 0.0;
        const double prevRight = std::isfinite (lastOutputRight) ? lastOutputRight : 0.0;
        // Phase modulation uses the previous sample's ladder outputs, scaled by the feedback and
        // by 0.45, with non-finite outputs treated as 0.
        const double pmLeft = (double) fb * prevLeft * 0.45;
        const double pmRight = (double) fb * prevRight * 0.45;

        const float absWarp = std::abs (envWarp);
        const float sinceStart = (float) samplesSinceNoteStart;

        for (int j = 0; j < numPartials; ++j)
        {
            auto& slot = partials[j];
            const float amp = weights[j] * levels[j] * norm;
            const float shape = slot.shape.getNextValue();
            const float gl = slot.gainLeft.getNextValue();
            const float gr = slot.gainRight.getNextValue();

            // Warp orders the onsets: positive warp delays partial j by 0.05·|warp|·j seconds
            // beyond the attack, and negative warp uses 6 - j instead. For example, warp 1, j = 2
            // and attack 0.005 give a span of 0.105·176400 = 18522 samples.
            const float position = envWarp >= 0.0f ? (float) j : (float) (6 - j);
            const float span = (absWarp * 0.05f * position + ampAttack) * rateF;
            const float onset = span > 0.0f ? juce::jlimit (0.0f, 1.0f, sinceStart / span) : 1.0f;

            // Each partial drifts by a triangle wave of ±0.1% in frequency at its own rate. The
            // frequency is then clamped to 8..20000 Hz, and a non-finite one becomes 440.
            driftPhase[j] += partialDriftRates[j] / rateF;
            if (driftPhase[j] >= 1.0f)
                driftPhase[j] -= 1.0f;
            const float frac = driftPhase[j] - std::floor (driftPhase[j]);
            const float triangle = frac < 0.5f ? 4.0f * frac - 1.0f : 3.0f - 4.0f * frac;

            float f = (pitch * partialRatio[j]) * (triangle * 0.001f + 1.0f);
            if (! std::isfinite (f))
                f = 440.0f;
            else if (f < 8.0f)
                f = 8.0f;
            else if (f > 20000.0f)
                f = 20000.0f;
            oscillators[j].setFrequency ((double) f);

            // Partials above the filter frequency lose exp(-0.0008 per Hz above it). For example,
            // 1000 Hz above gives about 0.45.
            const float atten = f <= filterHz ? 1.0f : std::exp (-(f - filterHz) * 0.0008f);

            float sL, sR;
            // With feedback, each channel reads the oscillator with its own modulation. Otherwise
            // both channels share one read.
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
            // When both taps come to 0, both channels take the left read and the right one is
            // dropped. With girth 0 or no delay, each channel keeps its own read.
            if (smoothedGirth > 0.0f && slot.delayLength > 0)
            {
                const int base = (int) ((float) slot.delayLength * smoothedGirth);
                const int tapLeft = juce::jlimit (0, PartialSlot::delaySize - 1, base + offsetLeft);
                const int tapRight = juce::jlimit (0, PartialSlot::delaySize - 1, base + offsetRight);

                if (tapLeft == 0 && tapRight == 0)
                {
                    outL = outR = sL;
                }
                else
                {
                    // Masking wraps the ring indices, including the negative ones from subtracting
                    // a tap, and this needs delaySize to be a power of two.
                    constexpr int mask = PartialSlot::delaySize - 1;
                    slot.delay[slot.delayWritePos] = sL;
                    outL = tapLeft > 0 ? slot.delay[(slot.delayWritePos - tapLeft) & mask] : sL;
                    outR = tapRight > 0 ? slot.delay[(slot.delayWritePos - tapRight) & mask] : sL;
                    slot.delayWritePos = (slot.delayWritePos + 1) & mask;
                    slot.delayUsed = juce::jmin (slot.delayUsed + 1, PartialSlot::delaySize);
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

        const float yL = fold (sumL * drive);
        const float yR = fold (sumR * drive);

        // Fold-back scales each channel's partials by one common factor, so their sum becomes a
        // mix of sum and fold(sum·drive) while their ratios are kept. Sums near zero are left
        // alone rather than divided by.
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

        body.process (out, leftPartial, rightPartial, vel, smoothedDepth, smoothedGirth);

        float L = out[0] * currentAmplitude;
        float R = out[1] * currentAmplitude;

        // Linear fade-in over declickSamples from the note's start. Sample 0 is silent.
        if (samplesSinceNoteStart < declickLength)
        {
            const float fade = sinceStart / declickSamples;
            L *= fade;
            R *= fade;
        }

        // Output saturation: kd runs from 1 to 5, and tanh is normalised by 1/sqrt(kd). For
        // example, overload 1 gives kd = 5 and a gain of about 0.447.
        if (overload > 0.0f)
        {
            const float kd = 4.0f * juce::jmin (overload, 1.0f) + 1.0f;
            const float g = 1.0f / std::sqrt (kd);
            L = g * std::tanh (kd * L);
            R = g * std::tanh (kd * R);
        }

        // The ladders use the capped cutoffs, which are also kept for any later ring.
        lastCutoffLeft = juce::jmin (cap, cutLeft);
        lastCutoffRight = juce::jmin (cap, cutRight);
        const float outLeft = plainLeft.process (L, lastCutoffLeft, r, sampleRate);
        const float outRight = plainRight.process (R, lastCutoffRight, r, sampleRate);

        left[i] = outLeft;
        right[i] = outRight;
        // Kept as doubles for the next sample's phase modulation.
        lastOutputLeft = std::isfinite (outLeft) ? (double) outLeft : 0.0;
        lastOutputRight = std::isfinite (outRight) ? (double) outRight : 0.0;
        ++samplesSinceNoteStart;
    }

    // The allpass chain runs once after the loop, over the whole block, ring samples included.
    if (numSamples > 0)
        allpass.process (left, right, numSamples);

    // The engine's own note-on and idle test see the fade through this.
    tailSamplesLeft = ringLeft;
    // Kept at least 1 even when no ring has started.
    tailFadeSamples = juce::jmax (1, ringLength);
    // When idle, the voice is reset and both ladders cleared, so no filter state carries into the
    // next note.
    if (isIdle())
    {
        resetVoice();
        plainLeft = {};
        plainRight = {};
    }
}

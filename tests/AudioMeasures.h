#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

// Measures of rendered stereo output shared by the unit and host tests.

// The first sample at which either channel is not exactly zero; -1 for none.
inline int firstSoundingSample (const juce::AudioBuffer<float>& out)
{
    for (int i = 0; i < out.getNumSamples(); ++i)
        if (out.getSample (0, i) != 0.0f || out.getSample (1, i) != 0.0f)
            return i;
    return -1;
}

// Largest step between neighbouring samples of the left channel, from sample `from` on.
inline float largestStep (const juce::AudioBuffer<float>& out, int from = 1)
{
    float step = 0.0f;
    for (int i = std::max (1, from); i < out.getNumSamples(); ++i)
        step = std::max (step, std::abs (out.getSample (0, i) - out.getSample (0, i - 1)));
    return step;
}

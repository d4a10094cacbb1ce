#include "core/ParameterLayout.h"

namespace
{
std::unique_ptr<juce::AudioParameterFloat> makeFloat (const char* id, const char* name,
                                                      float start, float end, float interval,
                                                      float skew, float defaultValue)
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name,
                                                        juce::NormalisableRange<float> (start, end, interval, skew),
                                                        defaultValue);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    return {
        makeFloat ("depth",          "Harmonic Bloom (X)", 0.0f,   1.0f,     0.0f,   1.0f,  0.2f),
        makeFloat ("girth",          "Spatial Spread (Y)", 0.0f,   1.0f,     0.0f,   1.0f,  0.0f),
        makeFloat ("harmony",        "Harmony",            0.0f,   1.0f,     0.0f,   1.0f,  0.0f),
        makeFloat ("gain",           "Master Gain",        0.0f,   1.0f,     0.0f,   1.0f,  0.5f),
        makeFloat ("cutoff",         "Filter Cutoff",      20.0f,  21000.0f, 0.0f,   0.2f,  20000.0f),
        makeFloat ("res",            "Resonance",          0.0f,   4.0f,     0.0f,   1.0f,  1.0f),
        makeFloat ("attack",         "Attack",             0.001f, 5.0f,     0.0f,   0.5f,  0.1f),
        makeFloat ("decay",          "Decay",              0.01f,  5.0f,     0.0f,   0.5f,  0.3f),
        makeFloat ("sustain",        "Sustain",            0.0f,   1.0f,     0.0f,   1.0f,  0.8f),
        makeFloat ("release",        "Release",            0.01f,  10.0f,    0.0f,   0.5f,  0.5f),
        makeFloat ("filterAttack",   "Filter Attack",      0.001f, 5.0f,     0.0f,   0.5f,  0.1f),
        makeFloat ("filterDecay",    "Filter Decay",       0.001f, 5.0f,     0.0f,   0.5f,  0.3f),
        makeFloat ("filterSustain",  "Filter Sustain",     0.0f,   1.0f,     0.0f,   1.0f,  0.7f),
        makeFloat ("filterRelease",  "Filter Release",     0.001f, 5.0f,     0.0f,   0.5f,  0.5f),
        makeFloat ("egrAmount",      "EGR Amount",         -1.0f,  1.0f,     0.01f,  1.0f,  0.0f),
        makeFloat ("envWarp",        "Env Warp",           -1.0f,  1.0f,     0.0f,   1.0f,  0.0f),
        makeFloat ("glideTime",      "Glide Time",         0.0f,   2.0f,     0.001f, 1.0f,  0.05f),
        makeFloat ("tilt",           "Harmonic Tilt",      -1.0f,  1.0f,     0.0f,   1.0f,  0.0f),
        std::make_unique<juce::AudioParameterInt> (juce::ParameterID { "inversion", 1 }, "Inversion", 0, 5, 0),
        makeFloat ("hpCutoff",       "HP Cutoff",          20.0f,  2000.0f,  0.0f,   0.35f, 35.0f),
        makeFloat ("kbTrack",        "KB Tracking",        0.0f,   1.0f,     0.01f,  1.0f,  0.0f),
        makeFloat ("filterOverload", "Overload",           0.0f,   1.0f,     0.01f,  1.0f,  0.0f),
        std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "harmonyQuantize", 1 }, "Harmony Stepped", false),
    };
}

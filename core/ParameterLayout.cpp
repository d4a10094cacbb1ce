/*
 * Builds the parameter tree's layout from parameterTable, one JUCE parameter per row, in table
 * order. Each row's kind chooses an int, a bool or a ranged float parameter, and every ID carries
 * version hint 1.
 */
#include "core/ParameterLayout.h"

#include <vector>

namespace
{
std::unique_ptr<juce::RangedAudioParameter> makeParameter (const ParameterSpec& spec)
{
    const juce::ParameterID id { spec.id, 1 };
    switch (spec.kind)
    {
        case ParameterSpec::Kind::Int:
            // The float bounds and default are truncated to int, so inversion's 0, 5 and 0 become
            // an int parameter from 0 to 5 with default 0.
            return std::make_unique<juce::AudioParameterInt> (id, spec.name, (int) spec.start, (int) spec.end,
                                                              (int) spec.defaultValue);
        case ParameterSpec::Kind::Bool:
            // A Bool's default is true only above 0.5, so harmonyQuantize's 0 gives false.
            return std::make_unique<juce::AudioParameterBool> (id, spec.name, spec.defaultValue > 0.5f);
        case ParameterSpec::Kind::Float:
            // Float leaves the switch so that every path ends on the return below.
            break;
    }
    return std::make_unique<juce::AudioParameterFloat> (
        id, spec.name, juce::NormalisableRange<float> (spec.start, spec.end, spec.interval, spec.skew),
        spec.defaultValue);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;
    parameters.reserve (parameterTable.size());
    for (const auto& spec : parameterTable)
        parameters.push_back (makeParameter (spec));
    return { parameters.begin(), parameters.end() };
}

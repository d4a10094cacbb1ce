#include "core/ParameterState.h"

#include <cmath>
#include <limits>

namespace talvex
{
namespace
{
const juce::Identifier paramType { "PARAM" };
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };

// The same conversion the apvts applies to a "value", checked before it can
// reach the parameter: text such as "nan", "inf" or "1e999" is not finite, and
// neither is a double too large for a float.
bool isFiniteParameterValue (const juce::var& value)
{
    const auto d = static_cast<double> (value);
    return std::isfinite (d) && std::abs (d) <= static_cast<double> (std::numeric_limits<float>::max());
}
} // namespace

void replaceParameterState (juce::AudioProcessorValueTreeState& apvts, const juce::ValueTree& newState)
{
    juce::ValueTree copy (apvts.state.getType());
    copy.copyPropertiesAndChildrenFrom (newState, nullptr);

    for (auto* p : apvts.processor.getParameters())
    {
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (p);

        if (param == nullptr || apvts.getParameter (param->paramID) != param)
            continue;

        const auto defaultValue = param->convertFrom0to1 (param->getDefaultValue());
        bool found = false;

        // The apvts binds every child whose "id" matches, whatever its type.
        for (auto child : copy)
        {
            if (child.getProperty (idProperty).toString() != param->paramID)
                continue;

            found = true;

            // A missing value means the default anyway; writing it keeps later
            // states and presets complete.
            if (! child.hasProperty (valueProperty) || ! isFiniteParameterValue (child.getProperty (valueProperty)))
                child.setProperty (valueProperty, defaultValue, nullptr);
        }

        if (! found)
        {
            juce::ValueTree child (paramType);
            child.setProperty (idProperty, param->paramID, nullptr);
            child.setProperty (valueProperty, apvts.getRawParameterValue (param->paramID)->load(), nullptr);
            copy.appendChild (child, nullptr);
        }
    }

    apvts.replaceState (copy);
}
} // namespace talvex

#include "editor/KnobSlider.h"

KnobSlider::KnobSlider() = default;
KnobSlider::~KnobSlider() = default;

void KnobSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The wheel's direction as JUCE's own wheel reads it.
    const float amount = (std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? -wheel.deltaX : wheel.deltaY)
                         * (wheel.isReversed ? -1.0f : 1.0f);
    const auto target = wheelStep != nullptr && amount != 0.0f ? wheelStep (getValue(), amount > 0.0f ? 1 : -1)
                                                               : std::nullopt;

    if (! target.has_value() || ! isEnabled() || ! isScrollWheelEnabled() || e.mods.isAnyMouseButtonDown())
    {
        juce::Slider::mouseWheelMove (e, wheel);
        return;
    }

    // A window may deliver one wheel event twice; JUCE's own wheel takes it once too.
    if (e.eventTime == lastWheelTime)
        return;

    lastWheelTime = e.eventTime;

    if (*target != getValue())
    {
        // As JUCE's wheel does: the host sees the change as one gesture.
        ScopedDragNotification gesture (*this);
        setValue (*target, juce::sendNotificationSync);
    }
}

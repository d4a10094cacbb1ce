#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Mouse events as the window delivers them to a component, for calling its mouse
// callbacks straight. Each event is a millisecond after the last, so a wheel that
// drops repeated events takes each one.
struct Mouse
{
    juce::MouseEvent at (juce::Component& c, juce::Point<float> position, bool buttonDown = true)
    {
        const auto now = juce::Time (++milliseconds);
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                                 buttonDown ? juce::ModifierKeys::leftButtonModifier : juce::ModifierKeys(),
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                                 downAt, now, 1, buttonDown && position != downAt);
    }

    void drag (juce::Component& c, std::initializer_list<juce::Point<float>> path)
    {
        auto point = path.begin();
        downAt = *point;
        c.mouseDown (at (c, *point));

        while (++point != path.end())
            c.mouseDrag (at (c, *point));

        c.mouseUp (at (c, *(path.end() - 1), false));
    }

    // One notch of a mouse wheel as X11 reports it; negative turns down.
    void wheel (juce::Component& c, float notches = 1.0f)
    {
        juce::MouseWheelDetails details {};
        details.deltaY = notches * 50.0f / 256.0f;
        c.mouseWheelMove (at (c, c.getLocalBounds().getCentre().toFloat(), false), details);
    }

    juce::int64 milliseconds = 1000000;
    juce::Point<float> downAt;
};

/*
 * Drives the slider and button bindings by hand, using synthetic mouse events and parameter
 * changes made on the message thread or on a separate thread, and checks what the host hears and
 * when the widget follows.
 */
#include <gtest/gtest.h>

#include "core/TalvexAudioProcessor.h"
#include "editor/ButtonParameterBinding.h"
#include "editor/SliderParameterBinding.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <thread>
#include <vector>

namespace
{
// What the host hears of one parameter.
struct HostEars : juce::AudioProcessorListener
{
    // Works like HostRecorder but records only that a value was set, not the value itself.
    HostEars (TalvexAudioProcessor& p, juce::RangedAudioParameter& param) : processor (p), index (param.getParameterIndex())
    {
        processor.addListener (this);
    }
    ~HostEars() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int i, float) override { if (i == index) events.push_back ("set"); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override { if (i == index) events.push_back ("begin"); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override { if (i == index) events.push_back ("end"); }

    TalvexAudioProcessor& processor;
    int index;
    std::vector<juce::String> events;
};

// Builds a left-button event at x 20 and the given y, with the press point fixed at (20, 60) to
// match the mouseDown the slider test sends.
juce::MouseEvent leftMouse (juce::Component& c, float y, bool dragged)
{
    const juce::Point<float> at (20.0f, y);
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, { 20.0f, 60.0f }, now, 1, dragged);
}

// As a host's audio thread sets a parameter.
void setFromAnotherThread (juce::RangedAudioParameter& p, float normalised)
{
    // Because the thread is joined before returning, the parameter has already changed, with its
    // listeners called on the other thread, by the time the test checks the widget.
    std::thread ([&] { p.setValueNotifyingHost (normalised); }).join();
}
} // namespace

TEST (SliderParameterBinding, BindsLikeTheAttachmentAndWaitsForPollOffTheMessageThread)
{
    TalvexAudioProcessor processor;
    auto& param = *processor.apvts.getParameter ("cutoff");
    param.setValueNotifyingHost (0.4f);

    juce::Slider slider (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    slider.setBounds (0, 0, 40, 120);
    SliderParameterBinding binding (param, slider);

    const auto range = param.getNormalisableRange();
    EXPECT_DOUBLE_EQ (slider.getMinimum(), range.start);
    EXPECT_DOUBLE_EQ (slider.getMaximum(), range.end);
    // Compared as a proportion of the slider's length, so the check does not depend on how the
    // range maps values.
    EXPECT_NEAR (slider.valueToProportionOfLength (slider.getValue()), 0.4, 1e-6);
    EXPECT_DOUBLE_EQ (slider.getDoubleClickReturnValue(), param.convertFrom0to1 (param.getDefaultValue()));
    EXPECT_EQ (slider.getTextFromValue (slider.getValue()), param.getText (param.getValue(), 0));

    // A drag is one gesture, its moves inside it.
    HostEars host (processor, param);
    // Dragging up from y 60 to y 20 on a vertical rotary raises the value, so the parameter must
    // end above 0.4.
    slider.mouseDown (leftMouse (slider, 60.0f, false));
    slider.mouseDrag (leftMouse (slider, 40.0f, true));
    slider.mouseDrag (leftMouse (slider, 20.0f, true));
    slider.mouseUp (leftMouse (slider, 20.0f, true));
    ASSERT_GE (host.events.size(), 3u);
    EXPECT_EQ (host.events.front(), "begin");
    EXPECT_EQ (host.events.back(), "end");
    // Exactly one begin, which comes first, and an end last means every move was set inside a
    // single gesture.
    EXPECT_EQ (std::count (host.events.begin(), host.events.end(), juce::String ("begin")), 1);
    EXPECT_NEAR (param.getValue(), slider.valueToProportionOfLength (slider.getValue()), 1e-6);
    EXPECT_GT (param.getValue(), 0.4f);

    // On the message thread a change moves the knob at once...
    param.setValueNotifyingHost (0.2f);
    EXPECT_NEAR (slider.valueToProportionOfLength (slider.getValue()), 0.2, 1e-6);

    // ...from any other thread only when polled, and the knob sends nothing back.
    host.events.clear();
    setFromAnotherThread (param, 0.7f);
    EXPECT_NEAR (slider.valueToProportionOfLength (slider.getValue()), 0.2, 1e-6);
    binding.poll();
    EXPECT_NEAR (slider.valueToProportionOfLength (slider.getValue()), 0.7, 1e-6);
    EXPECT_EQ (host.events, (std::vector<juce::String> { "set" }));
}

// A toggle sends begin, set and end around one change; a value set off the message thread reaches
// the button only at poll, and that poll also fires onClick.
TEST (ButtonParameterBinding, ClickIsOneGestureAndOffTheMessageThreadWaitsForPoll)
{
    TalvexAudioProcessor processor;
    auto& param = *processor.apvts.getParameter ("harmonyQuantize");
    juce::ToggleButton button;
    int clicks = 0;
    button.onClick = [&] { ++clicks; };
    ButtonParameterBinding binding (param, button);
    EXPECT_FALSE (button.getToggleState());

    HostEars host (processor, param);
    // A synchronous toggle-state change stands in for the click, so the host must hear the full
    // gesture before this call returns.
    button.setToggleState (true, juce::sendNotificationSync); // as a click does
    EXPECT_EQ (host.events, (std::vector<juce::String> { "begin", "set", "end" }));
    EXPECT_EQ (param.getValue(), 1.0f);

    // The host turns it off from its audio thread: the button follows at the poll,
    // running its click handler as the attachment does.
    clicks = 0;
    setFromAnotherThread (param, 0.0f);
    EXPECT_TRUE (button.getToggleState());
    binding.poll();
    EXPECT_FALSE (button.getToggleState());
    EXPECT_EQ (clicks, 1);
    // A second poll with no new value changes nothing, so the click handler does not run again.
    binding.poll();
    EXPECT_EQ (clicks, 1);
}

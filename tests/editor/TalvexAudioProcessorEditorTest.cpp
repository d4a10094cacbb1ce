/*
 * Tests the plug-in editor against a real processor: its fixed size and layout tables, knob
 * bindings and readouts, envelope knobs switching pages, SNAP holding harmony on steps and the
 * gestures it sends the host, the preset row, focus, and teardown. A friend struct reaches private
 * members, and most tests look up controls by the short names in its map. The fixture gives each
 * test a fresh preset folder and an editor, and a global environment routes every message box a
 * test did not answer into a failure of that test. Several tests compare frames painted through
 * the editor's cache with frames drawn in full, at more than one display scale.
 */
#include <gtest/gtest.h>

#include "core/TalvexAudioProcessor.h"
#include "core/engine/HarmonicScaffold.h"
#include "core/engine/ScaffoldEngine.h"
#include "editor/TalvexAudioProcessorEditor.h"
#include "tests/editor/EditorWindow.h"
#include "tests/editor/HostRecorder.h"
#include "tests/editor/Mouse.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <set>
#include <thread>

// Every helper reaches into the editor or its preset row directly, so a test can call dialog
// results, timer ticks and pending updates without a message loop or a real dialog.
struct TalvexAudioProcessorEditorTestAccess
{
    using E = TalvexAudioProcessorEditor;

    static const EditorLayout& layout (E& e) { return e.layout; }
    static juce::Component* component (E& e, const juce::String& name)
    {
        // The map is rebuilt on every call; an unknown name gives nullptr.
        const std::map<juce::String, juce::Component*> all {
            { "xy", &e.xyExplorer }, { "snap", &e.snapButton },
            { "volumePage", &e.volumePageButton }, { "filterPage", &e.filterPageButton },
            { "emblem", &e.emblemLogo }, { "brand", &e.brandLogo },
            { "harmony", &e.harmonySlider }, { "harmonyLabel", &e.harmonyLabel },
            { "inversion", &e.inversionSlider }, { "inversionLabel", &e.inversionLabel },
            { "inversionName", &e.inversionNameLabel }, { "inversionOrder", &e.inversionOrderLabel },
            { "tilt", &e.tiltSlider }, { "tiltLabel", &e.tiltLabel },
            { "gain", &e.gainSlider }, { "gainLabel", &e.gainLabel },
            { "glide", &e.glideSlider }, { "glideLabel", &e.glideLabel },
            { "overload", &e.overloadSlider }, { "overloadLabel", &e.overloadLabel },
            { "cutoff", &e.cutoffSlider }, { "resonance", &e.resonanceSlider }, { "kbTrack", &e.kbTrackSlider },
            { "hpCutoff", &e.hpCutoffSlider }, { "egrAmount", &e.egrAmountSlider }, { "envWarp", &e.envWarpSlider },
            { "cutoffLabel", &e.cutoffLabel }, { "envWarpLabel", &e.envWarpLabel },
            { "resonanceLabel", &e.resonanceLabel }, { "kbTrackLabel", &e.kbTrackLabel },
            { "hpCutoffLabel", &e.hpCutoffLabel }, { "egrAmountLabel", &e.egrAmountLabel },
            { "attack", &e.attackSlider }, { "decay", &e.decaySlider }, { "sustain", &e.sustainSlider },
            { "release", &e.releaseSlider }, { "attackLabel", &e.attackLabel }, { "releaseLabel", &e.releaseLabel },
            { "decayLabel", &e.decayLabel }, { "sustainLabel", &e.sustainLabel },
            { "prev", &e.presetRow.previousButton }, { "next", &e.presetRow.nextButton },
            { "save", &e.presetRow.saveButton }, { "folder", &e.presetRow.folderButton },
            { "presetName", &e.presetRow.nameLabel },
        };
        auto it = all.find (name);
        return it == all.end() ? nullptr : it->second;
    }
    // Precondition for these three: the name must be in the map and name a control of the
    // requested type, because the result of the cast is dereferenced without a check.
    static juce::Slider& slider (E& e, const juce::String& name) { return *dynamic_cast<juce::Slider*> (component (e, name)); }
    static juce::Button& button (E& e, const juce::String& name) { return *dynamic_cast<juce::Button*> (component (e, name)); }
    static juce::Label& label (E& e, const juce::String& name) { return *dynamic_cast<juce::Label*> (component (e, name)); }
    static void savePresetFromDialogResult (E& e, const juce::File& f) { e.presetRow.saveFromDialogResult (f); }
    static void setPresetFolderFromDialogResult (E& e, const juce::File& f) { e.presetRow.setFolderFromDialogResult (f); }
    static XyExplorer& xy (E& e) { return e.xyExplorer; }
    static juce::Button& page (E& e, bool filter) { return filter ? e.filterPageButton : e.volumePageButton; }
    static void resized (E& e) { e.resized(); }
    static juce::LookAndFeel& knobLook (E& e) { return e.proceduralLookAndFeel; }
    static juce::File saveDialogStartFile (E& e) { return e.presetRow.saveDialogStartFile(); }
    // SNAP never writes inside the call that changed a value; this runs the pending update at once
    // instead of waiting for the message loop.
    static void runPendingSnap (E& e) { e.handleUpdateNowIfNeeded(); }
    // Runs one timer callback by hand; refreshes driven by the timer, such as the preset label
    // after a restored state, only show after a tick.
    static void tick (E& e) { e.timerCallback(); }
    static bool timerRunning (E& e) { return e.isTimerRunning(); }
    static int timerInterval (E& e) { return e.getTimerInterval(); }
    // Replaces the row's message box hook for this editor only, so a test can record a box and
    // answer it later through the stored callback.
    static void answerMessageBoxes (E& e, PresetRow::MessageBoxShower f) { e.presetRow.showMessageBox = std::move (f); }
};

namespace
{
using Access = TalvexAudioProcessorEditorTestAccess;

// There is no screen to show a message box on: one that a test did not ask to
// answer fails that test instead of the whole run.
struct NoUnansweredMessageBoxes : ::testing::Environment
{
    // Runs once before the first test; each row created after this uses the recording hook.
    void SetUp() override
    {
        // The answer callback is dropped, so whatever the box would have done on a reply never
        // happens, and only the currently running test is marked failed.
        PresetRow::defaultMessageBoxes = [] (const juce::MessageBoxOptions& options, std::function<void (int)>)
        { ADD_FAILURE() << "a message box opened: \"" << options.getTitle() << "\": " << options.getMessage(); };
    }
};

// Google Test takes ownership of the environment; the pointer is kept only so the registration
// runs during static initialisation.
const auto* const noUnansweredMessageBoxes = ::testing::AddGlobalTestEnvironment (new NoUnansweredMessageBoxes);

// A click on a toggle flips it and then notifies, as JUCE's own click does.
void click (juce::Button& b)
{
    // sendNotificationSync makes every listener run before click returns, so the test can check
    // the result on the next line.
    if (b.getClickingTogglesState())
        b.setToggleState (! b.getToggleState(), juce::sendNotificationSync);
    else if (b.onClick)
        b.onClick();
}

// The id must exist. The value is given in the parameter's own units and converted to 0..1 through
// its range, e.g. a cutoff of 1000 Hz, then sent as a host would send it.
void setRaw (TalvexAudioProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// A whole ring of a sine.
void fillScope (TalvexAudioProcessor& p, float amplitude, float rate)
{
    // Both channel pointers get the same samples. The rate is in radians per sample, so 0.07 gives
    // a period of about 90 samples; an amplitude of 0 writes silence.
    std::array<float, ScopeRing::size> samples;
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = amplitude * std::sin (static_cast<float> (i) * rate);
    p.scope.write (samples.data(), samples.data(), samples.size());
}

// Members are destroyed in reverse order, so the editor goes before the processor it watches;
// TearDown also resets the editor before it deletes the folder.
struct EditorFixture : ::testing::Test
{
    void SetUp() override
    {
        // getNonexistentChildFile adds a suffix when "presets" already exists, so no test writes
        // into a folder that holds anything already.
        folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                     .getNonexistentChildFile ("presets", "", false);
        folder.createDirectory();
        processor.presetManager.setPresetFolder (folder);
        editor = std::make_unique<TalvexAudioProcessorEditor> (processor);
    }

    void TearDown() override
    {
        editor.reset();
        folder.deleteRecursively();
    }

    juce::Component& get (const char* name) { return *Access::component (*editor, name); }

    juce::File folder;
    TalvexAudioProcessor processor;
    std::unique_ptr<TalvexAudioProcessorEditor> editor;
};
} // namespace

TEST_F (EditorFixture, FixedSizeAndNotResizable)
{
    // The editor starts at 750 x 703, and the constrainer pins both minimum and maximum to exactly
    // that size.
    EXPECT_EQ (editor->getWidth(), 750);
    EXPECT_EQ (editor->getHeight(), 703);
    EXPECT_FALSE (editor->isResizable());
    auto* c = editor->getConstrainer();
    ASSERT_NE (c, nullptr);
    EXPECT_EQ (c->getMinimumWidth(), 750);
    EXPECT_EQ (c->getMaximumWidth(), 750);
    EXPECT_EQ (c->getMinimumHeight(), 703);
    EXPECT_EQ (c->getMaximumHeight(), 703);
}

TEST_F (EditorFixture, PanelsMatchTheFullSizeTable)
{
    const auto& l = Access::layout (*editor);
    using R = juce::Rectangle<int>;
    // Derived from the table: the panels are inset 10 each side (750 - 20 = 730), separated by
    // 8-pixel gaps: 64 + 304 + 8 = 376, 376 + 128 + 8 = 512, 512 + 161 + 4 = 677, and 677 + 18 + 8
    // = 703.
    EXPECT_EQ (l.contentArea, R (0, 0, 750, 703));
    EXPECT_EQ (l.headerArea, R (10, 8, 730, 48));
    EXPECT_EQ (l.bodyArea, R (0, 64, 750, 639));
    EXPECT_EQ (l.topPanelArea, R (10, 64, 730, 304));
    EXPECT_EQ (l.middlePanelArea, R (10, 376, 730, 128));
    EXPECT_EQ (l.bottomPanelArea, R (10, 512, 730, 161));
    EXPECT_EQ (l.footerArea, R (10, 677, 730, 18));
    // The 284-pixel pad is centred across the width, (750 - 284) / 2 = 233, and sits 8 below the
    // body's top at 64.
    EXPECT_EQ (l.xyPadArea, R (233, 72, 284, 284));
}

TEST_F (EditorFixture, ControlsMatchTheFullSizeTable)
{
    using R = juce::Rectangle<int>;
    const std::vector<std::pair<const char*, R>> expected {
        { "xy", R (233, 72, 284, 284) },
        { "snap", R (161, 71, 54, 22) },
        { "harmonyLabel", R (67, 68, 98, 24) }, { "harmony", R (67, 98, 98, 116) },
        { "inversionLabel", R (14, 226, 102, 24) }, { "inversion", R (14, 250, 102, 72) },
        { "inversionName", R (14, 326, 102, 14) }, { "inversionOrder", R (14, 340, 102, 14) },
        { "tiltLabel", R (116, 226, 103, 24) }, { "tilt", R (116, 250, 103, 90) },
        { "gainLabel", R (584, 68, 98, 24) }, { "gain", R (584, 98, 98, 116) },
        { "glideLabel", R (531, 226, 102, 24) }, { "glide", R (531, 250, 102, 90) },
        { "overloadLabel", R (633, 226, 103, 24) }, { "overload", R (633, 250, 103, 90) },
        { "cutoffLabel", R (10, 380, 121, 24) }, { "cutoff", R (10, 404, 121, 90) },
        { "resonance", R (131, 404, 121, 90) }, { "kbTrack", R (252, 404, 121, 90) },
        { "hpCutoff", R (373, 404, 121, 90) }, { "egrAmount", R (494, 404, 121, 90) },
        { "envWarpLabel", R (615, 380, 121, 24) }, { "envWarp", R (615, 404, 121, 90) },
        { "emblem", R (39, 559, 73, 67) }, { "brand", R (620, 559, 108, 67) },
        { "volumePage", R (138, 518, 233, 30) }, { "filterPage", R (379, 518, 233, 30) },
        { "attackLabel", R (133, 549, 121, 24) }, { "attack", R (133, 573, 121, 90) },
        { "decay", R (254, 573, 121, 90) }, { "sustain", R (375, 573, 121, 90) },
        { "releaseLabel", R (496, 549, 121, 24) }, { "release", R (496, 573, 121, 90) },
        { "prev", R (229, 21, 26, 22) }, { "next", R (495, 21, 26, 22) },
        { "save", R (642, 21, 52, 22) }, { "folder", R (702, 21, 30, 22) },
        { "presetName", R (259, 12, 232, 40) },
    };

    for (const auto& [name, bounds] : expected)
        EXPECT_EQ (get (name).getBounds(), bounds) << name;

    // The pad lies behind everything; the preset row ends the z-order.
    EXPECT_EQ (editor->getIndexOfChildComponent (&get ("xy")), 0);
    EXPECT_EQ (editor->getIndexOfChildComponent (&get ("presetName")), editor->getNumChildComponents() - 1);
}

TEST_F (EditorFixture, TallerWindowMovesOnlyWhatDependsOnHeight)
{
    // Only the body's height changes: 100 extra pixels go to the bottom panel (161 to 261), and
    // the footer moves down by the same 100, from 677 to 777.
    editor->setSize (750, 803);
    const auto& l = Access::layout (*editor);
    using R = juce::Rectangle<int>;
    EXPECT_EQ (l.footerArea, R (10, 777, 730, 18));
    EXPECT_EQ (l.bottomPanelArea, R (10, 512, 730, 261));
    EXPECT_EQ (get ("attack").getBounds(), R (133, 573, 121, 90));
    EXPECT_EQ (get ("harmony").getBounds(), R (67, 98, 98, 116));
    // Logos: w1 108, h1 98, so 73 x 67, centred in the taller panel.
    EXPECT_EQ (get ("emblem").getBounds(), R (39, 512 + (261 - 67) / 2, 73, 67));
    EXPECT_EQ (get ("brand").getBounds().getY(), 512 + (261 - 67) / 2);
}

TEST_F (EditorFixture, ReadoutsFormatAndParse)
{
    struct Case { const char* knob; double value; const char* text; };
    // Times under a second read in whole milliseconds and from one second on in seconds to three
    // decimals: 0.9996 rounds to 1000 ms but stays in milliseconds because it is below 1. Signed
    // readouts put "+" before positive values only, so 0 reads "0.00".
    const Case cases[] {
        { "attack", 0.05, "50 ms" }, { "attack", 0.9996, "1000 ms" }, { "attack", 1.0, "1.000 s" },
        { "attack", 0.0, "0 ms" }, { "glide", 0.05, "50 ms" },
        { "envWarp", 0.0, "0.00" }, { "envWarp", 0.25, "+0.25" }, { "egrAmount", -0.25, "-0.25" },
        { "tilt", 0.125, "+0.125" }, { "cutoff", 20000.0, "20000.000000 Hz" }, { "hpCutoff", 35.0, "35.000000 Hz" },
        { "harmony", 0.5, "0.500" }, { "sustain", 0.8, "0.800" }, { "resonance", 1.0, "1.00" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Access::slider (*editor, c.knob).getTextFromValue (c.value), juce::String (c.text)) << c.knob << " " << c.value;

    auto& attack = Access::slider (*editor, "attack");
    // Parsing accepts "ms" or "s" in either case, with or without a space, and reads a bare number
    // such as "2" in seconds.
    EXPECT_NEAR (attack.getValueFromText ("250 ms"), 0.25, 1e-12);
    EXPECT_NEAR (attack.getValueFromText ("1.5 s"), 1.5, 1e-12);
    EXPECT_NEAR (attack.getValueFromText ("300MS"), 0.3, 1e-12);
    EXPECT_NEAR (attack.getValueFromText ("2"), 2.0, 1e-12);
    EXPECT_NEAR (attack.getValueFromText ("5 S"), 5.0, 1e-12);
    EXPECT_NEAR (Access::slider (*editor, "cutoff").getValueFromText ("440 Hz"), 440.0, 1e-12);

    // The shown text is the editor's readout, not the parameter's own text.
    EXPECT_EQ (Access::slider (*editor, "cutoff").getTextFromValue (Access::slider (*editor, "cutoff").getValue()),
               juce::String ("20000.000000 Hz"));
    auto& inversion = Access::slider (*editor, "inversion");
    // The inversion knob has no value box; its value is shown by the name and order labels checked
    // elsewhere.
    EXPECT_EQ (inversion.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_TRUE (attack.isTextBoxEditable() == false);
}

TEST_F (EditorFixture, KnobsFollowTheirParameters)
{
    setRaw (processor, "cutoff", 1000.0f);
    EXPECT_NEAR (Access::slider (*editor, "cutoff").getValue(), 1000.0, 1e-2);

    Access::slider (*editor, "overload").setValue (0.5, juce::sendNotificationSync);
    // The overload knob's parameter id is "filterOverload", not the knob's short name.
    EXPECT_NEAR (rawValue (processor, "filterOverload"), 0.5f, 1e-6f);

    // Double-click returns: tilt to 0, others to their parameter's default.
    EXPECT_DOUBLE_EQ (Access::slider (*editor, "tilt").getDoubleClickReturnValue(), 0.0);
    EXPECT_NEAR (Access::slider (*editor, "hpCutoff").getDoubleClickReturnValue(), 35.0, 1e-4);
}

TEST_F (EditorFixture, PageSwitchRebindsEnvelopeKnobs)
{
    auto& volume = Access::button (*editor, "volumePage");
    auto& filter = Access::button (*editor, "filterPage");
    auto& attack = Access::slider (*editor, "attack");
    auto& decay = Access::slider (*editor, "decay");
    auto& sustain = Access::slider (*editor, "sustain");
    auto& release = Access::slider (*editor, "release");

    EXPECT_TRUE (volume.getToggleState());
    EXPECT_FALSE (filter.getToggleState());
    // On the volume page release reaches 10 seconds; on the filter page it reaches 5.
    EXPECT_DOUBLE_EQ (release.getMaximum(), 10.0);

    // Four distinct values are written, so a knob bound to another knob's parameter shows up as a
    // mismatched value in that parameter.
    auto expectBound = [&] (const char* a, const char* d, const char* s, const char* r)
    {
        attack.setValue (0.2, juce::sendNotificationSync);
        decay.setValue (0.4, juce::sendNotificationSync);
        sustain.setValue (0.6, juce::sendNotificationSync);
        release.setValue (0.9, juce::sendNotificationSync);
        EXPECT_NEAR (rawValue (processor, a), 0.2f, 1e-6f) << a;
        EXPECT_NEAR (rawValue (processor, d), 0.4f, 1e-6f) << d;
        EXPECT_NEAR (rawValue (processor, s), 0.6f, 1e-6f) << s;
        EXPECT_NEAR (rawValue (processor, r), 0.9f, 1e-6f) << r;
    };

    expectBound ("attack", "decay", "sustain", "release");
    // filterAttack is still at 0.1 after the writes above, so the volume page touched no filter
    // parameter.
    EXPECT_NEAR (rawValue (processor, "filterAttack"), 0.1f, 1e-6f);

    click (filter);
    EXPECT_FALSE (volume.getToggleState());
    EXPECT_TRUE (filter.getToggleState());
    EXPECT_DOUBLE_EQ (release.getMaximum(), 5.0);
    EXPECT_NEAR (sustain.getValue(), 0.7, 1e-6); // filterSustain's default
    EXPECT_EQ (release.getTextFromValue (0.5), juce::String ("500 ms")); // readout re-applied
    EXPECT_EQ (sustain.getTextFromValue (0.5), juce::String ("0.500"));

    // The filter release is moved first; afterwards expectBound overwrites it with 0.9, which is
    // what the knob must still show after the page switches back and forth.
    setRaw (processor, "filterRelease", 1.25f);
    expectBound ("filterAttack", "filterDecay", "filterSustain", "filterRelease");
    EXPECT_NEAR (rawValue (processor, "attack"), 0.2f, 1e-6f); // volume page untouched

    click (filter); // the page already shown stays shown
    EXPECT_TRUE (filter.getToggleState());
    EXPECT_FALSE (volume.getToggleState());
    EXPECT_NEAR (release.getValue(), 0.9, 1e-6);

    click (volume);
    EXPECT_TRUE (volume.getToggleState());
    EXPECT_FALSE (filter.getToggleState());
    EXPECT_NEAR (release.getValue(), 0.9, 1e-6);
    EXPECT_DOUBLE_EQ (release.getMaximum(), 10.0);
    setRaw (processor, "release", 2.0f);
    // After returning to the volume page the release knob again follows its own parameter, not the
    // filter release.
    EXPECT_NEAR (release.getValue(), 2.0, 1e-6);
}

TEST_F (EditorFixture, SnapKeepsHarmonyOnSteps)
{
    auto& snap = Access::button (*editor, "snap");
    auto& harmony = Access::slider (*editor, "harmony");

    harmony.setValue (0.3, juce::sendNotificationSync);
    // A value between steps is kept exactly while SNAP is off.
    EXPECT_NEAR (rawValue (processor, "harmony"), 0.3f, 1e-6f); // SNAP off keeps any value

    click (snap);
    // Turning SNAP on moves nothing until the pending update runs; then 0.3 goes to its nearest
    // step, 0.3333.
    Access::runPendingSnap (*editor);
    EXPECT_GT (rawValue (processor, "harmonyQuantize"), 0.5f);
    EXPECT_NEAR (rawValue (processor, "harmony"), 0.3333f, 1e-6f);
    EXPECT_NEAR (harmony.getValue(), 0.3333, 1e-6);

    harmony.setValue (0.2, juce::sendNotificationSync);
    // With SNAP on, a value set on the knob lands on its nearest step at once: 0.2 is about 0.033
    // from 0.1667 and 0.05 from 0.25.
    EXPECT_NEAR (rawValue (processor, "harmony"), 0.1667f, 1e-6f);

    setRaw (processor, "harmony", 0.375f); // host value: tie keeps the lower step
    Access::runPendingSnap (*editor);
    EXPECT_NEAR (rawValue (processor, "harmony"), 0.3333f, 1e-6f);
    EXPECT_NEAR (harmony.getValue(), 0.3333, 1e-6);

    click (snap);
    EXPECT_LT (rawValue (processor, "harmonyQuantize"), 0.5f);
    harmony.setValue (0.61, juce::sendNotificationSync);
    // SNAP off again, so 0.61 is written as it is; the next block then snaps it to 0.5833, the
    // nearer of 0.5833 and 0.6667.
    EXPECT_NEAR (rawValue (processor, "harmony"), 0.61f, 1e-6f);

    // The host switching SNAP on snaps at once.
    setRaw (processor, "harmonyQuantize", 1.0f);
    Access::runPendingSnap (*editor);
    EXPECT_TRUE (snap.getToggleState());
    EXPECT_NEAR (rawValue (processor, "harmony"), 0.5833f, 1e-6f);
}

TEST (TalvexAudioProcessorEditor, OpeningWithSnapOnSnapsHarmony)
{
    TalvexAudioProcessor processor;
    setRaw (processor, "harmonyQuantize", 1.0f);
    setRaw (processor, "harmony", 0.3f);
    TalvexAudioProcessorEditor editor (processor);
    // No pending update is run here, so the editor's constructor itself must snap the stored 0.3
    // to 0.3333.
    EXPECT_NEAR (rawValue (processor, "harmony"), 0.3333f, 1e-6f);
}

TEST_F (EditorFixture, InversionLabelsFollowTheParameter)
{
    auto& name = Access::label (*editor, "inversionName");
    auto& order = Access::label (*editor, "inversionOrder");
    EXPECT_EQ (name.getText(), juce::String ("LINEAR"));
    EXPECT_EQ (order.getText(), juce::String ("(1-7)"));

    const std::vector<std::tuple<int, const char*, const char*>> cases {
        { 1, "SHUFFLE", "(1,3,2,6,4,7,5)" }, { 2, "ODD/PRIME", "(1,3,5,7,2,4,6)" },
        { 3, "UNDERTONE", "(1,7,5,3,6,4,2)" }, { 4, "OCTAVE", "(1,2,4,6,3,5,7)" },
        { 5, "BELL", "(1,5,7,6,3,2,4)" }, { 0, "LINEAR", "(1-7)" },
    };

    // The labels change on setRaw alone, with no tick or pending update, for every index; the
    // cases end on 0 so the loop also checks the return to the first inversion.
    for (const auto& [index, n, o] : cases)
    {
        setRaw (processor, "inversion", static_cast<float> (index));
        EXPECT_EQ (name.getText(), juce::String (n)) << index;
        EXPECT_EQ (order.getText(), juce::String (o)) << index;
    }

    // A new editor shows the stored inversion at once.
    setRaw (processor, "inversion", 3.0f);
    TalvexAudioProcessorEditor second (processor);
    EXPECT_EQ (Access::label (second, "inversionName").getText(), juce::String ("UNDERTONE"));
    EXPECT_EQ (Access::label (second, "inversionOrder").getText(), juce::String ("(1,7,5,3,6,4,2)"));
}

TEST_F (EditorFixture, PresetRowEmptyFolderThenSave)
{
    auto& prev = Access::button (*editor, "prev");
    auto& next = Access::button (*editor, "next");
    auto& label = Access::label (*editor, "presetName");

    // With no preset in the folder there is nothing to step to, so prev and next are disabled
    // while save and folder stay usable.
    EXPECT_FALSE (prev.isEnabled());
    EXPECT_FALSE (next.isEnabled());
    EXPECT_TRUE (Access::button (*editor, "save").isEnabled());
    EXPECT_TRUE (Access::button (*editor, "folder").isEnabled());
    EXPECT_EQ (label.getText(), juce::String ("Init"));
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 18.4f);

    // Only the chosen name counts: the file lands in the preset folder as .talvex.
    auto elsewhere = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Bright.talvex");
    setRaw (processor, "gain", 0.25f);
    Access::savePresetFromDialogResult (*editor, elsewhere);
    EXPECT_TRUE (folder.getChildFile ("Bright.talvex").existsAsFile());
    // The file chosen in the temporary folder is never created there.
    EXPECT_FALSE (elsewhere.exists());
    EXPECT_EQ (label.getText(), juce::String ("Bright"));
    EXPECT_TRUE (prev.isEnabled());
    EXPECT_TRUE (next.isEnabled());

    // A cancelled dialog changes nothing.
    Access::savePresetFromDialogResult (*editor, juce::File());
    EXPECT_EQ (label.getText(), juce::String ("Bright"));

    setRaw (processor, "gain", 0.75f);
    Access::savePresetFromDialogResult (*editor, folder.getChildFile ("Dark.talvex"));
    EXPECT_EQ (label.getText(), juce::String ("Dark"));

    // With two presets, Bright and Dark, next from Dark wraps to Bright and prev from Bright wraps
    // to Dark, each loading that preset's gain.
    click (next);
    EXPECT_EQ (label.getText(), juce::String ("Bright"));
    EXPECT_NEAR (rawValue (processor, "gain"), 0.25f, 1e-6f);
    click (prev);
    EXPECT_EQ (label.getText(), juce::String ("Dark"));
    EXPECT_NEAR (rawValue (processor, "gain"), 0.75f, 1e-6f);
}

TEST_F (EditorFixture, PresetFolderChoiceListsThatFolder)
{
    auto other = folder.getSiblingFile ("other-presets");
    other.createDirectory();
    other.getChildFile ("Pad.talvex").replaceWithText (processor.apvts.copyState().createXml()->toString());

    // An empty File leaves the folder as it was, so next stays disabled.
    Access::setPresetFolderFromDialogResult (*editor, juce::File());
    EXPECT_FALSE (Access::button (*editor, "next").isEnabled());

    Access::setPresetFolderFromDialogResult (*editor, other);
    EXPECT_EQ (processor.presetManager.presetFolder, other);
    EXPECT_TRUE (Access::button (*editor, "next").isEnabled());
    // Choosing a folder lists its presets but loads none, so the label keeps "Init".
    EXPECT_EQ (Access::label (*editor, "presetName").getText(), juce::String ("Init"));
    other.deleteRecursively();
}

TEST_F (EditorFixture, LabelsLetClicksThroughAndDestructorClearsLookAndFeel)
{
    // Labels and logos take no clicks for themselves or their children, so a click over them
    // reaches what lies beneath.
    for (auto* name : { "harmonyLabel", "inversionName", "inversionOrder", "presetName", "emblem", "brand" })
    {
        bool self = true, children = true;
        get (name).getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self) << name;
        EXPECT_FALSE (children) << name;
    }

    auto& knob = Access::slider (*editor, "attack");
    // Knobs draw with the editor's procedural look; labels keep the default one.
    EXPECT_NE (dynamic_cast<ProceduralDarkLookAndFeel*> (&knob.getLookAndFeel()), nullptr);
    EXPECT_EQ (dynamic_cast<ProceduralDarkLookAndFeel*> (&get ("harmonyLabel").getLookAndFeel()), nullptr);
}

TEST_F (EditorFixture, SnapshotShowsWhatOnlyPaintingDraws)
{
    // Some scope content so the trace and glow show.
    fillScope (processor, 0.6f, 0.07f);
    setRaw (processor, "depth", 0.6f);
    setRaw (processor, "girth", 0.4f);
    click (Access::button (*editor, "snap"));

    // Painting the snapshot checks what only painting draws: the backdrop, the SNAP face, the
    // accent bar, the footer banner and the emblem.
    auto image = editor->createComponentSnapshot (editor->getLocalBounds());
    ASSERT_EQ (image.getWidth(), 750);
    ASSERT_EQ (image.getHeight(), 703);

    // TALVEX_TEST_OUTPUT_DIR comes from the build; the PNG is written there for inspection, and
    // any earlier file is deleted first.
    auto out = juce::File (TALVEX_TEST_OUTPUT_DIR).getChildFile ("editor-snapshot.png");
    out.deleteFile();
    {
        juce::FileOutputStream stream (out);
        ASSERT_TRUE (stream.openedOk());
        juce::PNGImageFormat png;
        EXPECT_TRUE (png.writeImageToStream (image, stream));
    }

    // Gold here means red above 120 and at least 40 above blue.
    auto isGold = [] (juce::Colour c) { return c.getRed() > 120 && c.getRed() > c.getBlue() + 40; };
    // Returns the brightest pixel in the area; a default Colour starts the search, so an area that
    // is fully transparent returns that default.
    auto brightest = [&] (juce::Rectangle<int> area)
    {
        juce::Colour best;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y).getBrightness() > best.getBrightness())
                    best = image.getPixelAt (x, y);
        return best;
    };

    // The backdrop: opaque and dark, never black.
    const auto corner = image.getPixelAt (5, 5);
    EXPECT_EQ (corner.getAlpha(), 255);
    EXPECT_LT (corner.getBrightness(), 0.15f);
    // A red channel above 0 tells the dark backdrop from pure black.
    EXPECT_GT (corner.getRed(), 0);

    // SNAP on: its face is solid gold beside the dark text.
    EXPECT_EQ (image.getPixelAt (161 + 5, 71 + 11).getARGB(), 0xffc4a574u);

    // The top panel's accent bar, a gold strip at the panel's left edge.
    EXPECT_TRUE (isGold (image.getPixelAt (13, 200))) << image.getPixelAt (13, 200).toDisplayString (true);
    // The bar lies at x 13, three pixels into the top panel, which starts at x 10; at x 20 the
    // panel's own colour shows.
    EXPECT_FALSE (isGold (image.getPixelAt (20, 200)));

    // The banner, right-aligned in the footer, and the emblem's gold lines.
    EXPECT_GT (brightest ({ 560, 677, 180, 18 }).getRed(), 70);
    // The footer's left part, where no banner is drawn, stays dim.
    EXPECT_LT (brightest ({ 10, 677, 200, 18 }).getRed(), 60);
    EXPECT_TRUE (isGold (brightest ({ 39, 559, 73, 67 })));
}

namespace
{
// Records what reaches the host: value changes and gesture edges of one parameter.

struct AskedBox
{
    // The text of a recorded box, kept so a test can check which preset it names.
    juce::String message;
    // How many buttons the box offers; the replace question must offer two.
    int buttons = 0;
    // Called by the test later with the button index, standing in for the user's reply.
    std::function<void (int)> answer;
};

bool isStep (float v)
{
    // A value counts as a step when snapping it changes it by less than 1e-6.
    return std::abs (ScaffoldEngine::snapHarmony (v) - v) < 1e-6f;
}
} // namespace

TEST_F (EditorFixture, SnapWritesAfterTheHostsCallAsOneGesture)
{
    HostRecorder host (processor, "harmony");
    setRaw (processor, "harmony", 0.3f);
    setRaw (processor, "harmonyQuantize", 1.0f); // the host turns SNAP on
    // The host's own write of 0.3 is the only event until the pending update runs.
    EXPECT_EQ (host.events, (Events { "set 0.3000" })) << "nothing may be written inside the host's call";

    Access::runPendingSnap (*editor);
    // The snap reaches the host as one gesture, begin, the step value, end, after the host's own
    // write.
    EXPECT_EQ (host.events, (Events { "set 0.3000", "begin", "set 0.3333", "end" }));
    EXPECT_NEAR (Access::slider (*editor, "harmony").getValue(), 0.3333, 1e-6);

    // The host writes harmony while SNAP is on.
    host.events.clear();
    setRaw (processor, "harmony", 0.7f);
    EXPECT_EQ (host.events, (Events { "set 0.7000" }));
    Access::runPendingSnap (*editor);
    EXPECT_EQ (host.events, (Events { "set 0.7000", "begin", "set 0.6667", "end" }));

    // A host value already on a step is left alone.
    host.events.clear();
    setRaw (processor, "harmony", 0.25f);
    Access::runPendingSnap (*editor);
    // 0.25 is already a step, so the pending update writes nothing and opens no gesture.
    EXPECT_EQ (host.events, (Events { "set 0.2500" }));
}

TEST_F (EditorFixture, DraggingHarmonyWithSnapSendsOnlySteps)
{
    click (Access::button (*editor, "snap"));
    Access::runPendingSnap (*editor);

    HostRecorder host (processor, "harmony");
    auto& harmony = Access::slider (*editor, "harmony");
    harmony.startedDragging();

    // Values close together, such as 0.258 to 0.266, all fall near the same step, and the list
    // ends on 0.2, whose nearest step is 0.1667.
    for (double v : { 0.258, 0.262, 0.266, 0.30, 0.34, 0.36, 0.41, 0.47, 0.2 })
    {
        harmony.setValue (v, juce::sendNotificationSync);
        Access::runPendingSnap (*editor);
    }

    harmony.stoppedDragging();
    ASSERT_FALSE (host.events.empty());

    // Every value the host received during the drag must be a step; gesture edges are skipped.
    for (const auto& e : host.events)
    {
        if (e.startsWith ("set "))
        {
            EXPECT_TRUE (isStep (e.fromFirstOccurrenceOf ("set ", false, false).getFloatValue())) << e;
        }
    }

    EXPECT_NEAR (rawValue (processor, "harmony"), 0.1667f, 1e-4f);

    // With SNAP off the knob moves freely again.
    click (Access::button (*editor, "snap"));
    harmony.setValue (0.258, juce::sendNotificationSync);
    // SNAP off: 0.258 reaches the host unchanged.
    EXPECT_NEAR (rawValue (processor, "harmony"), 0.258f, 1e-6f);
}

TEST_F (EditorFixture, WheelWithSnapMovesOneStepPerNotch)
{
    click (Access::button (*editor, "snap"));
    Access::runPendingSnap (*editor);
    auto& harmony = Access::slider (*editor, "harmony");
    HostRecorder host (processor, "harmony");
    Mouse mouse;

    // Up through every step to the top, where it stays, and one notch back down.
    std::vector<float> reached;
    // Twelve notches climb from 0.0833 to 1.0; the next two find nothing higher, and the final
    // notch down returns to 0.9167.
    for (int notch = 0; notch < 14; ++notch)
    {
        mouse.wheel (harmony);
        reached.push_back (rawValue (processor, "harmony"));
    }
    mouse.wheel (harmony, -1.0f);
    reached.push_back (rawValue (processor, "harmony"));

    // The expected list is every step after the first, then 1.0 twice more for the notches at the
    // top and 0.9167 for the one down.
    std::vector<float> expected (std::next (std::begin (HarmonicScaffold::harmonySteps)), std::end (HarmonicScaffold::harmonySteps));
    expected.insert (expected.end(), { 1.0f, 1.0f, 0.9167f });
    EXPECT_EQ (reached, expected);
    EXPECT_NEAR (harmony.getValue(), 0.9167, 1e-6);
    EXPECT_EQ ((Events (host.events.begin(), host.events.begin() + 3)), (Events { "begin", "set 0.0833", "end" }));
    // 12 notches up and 1 down each move harmony, giving 13 gestures of begin, set, end; the two
    // notches at the top send nothing.
    EXPECT_EQ (host.events.size(), 13u * 3u) << "each notch that moves is one gesture of one value";

    // With SNAP off the wheel moves as JUCE moves any knob.
    click (Access::button (*editor, "snap"));
    mouse.wheel (harmony, -1.0f);
    // SNAP off: the notch moves harmony down by 0.15 * 50 / 256, about 0.0293, to about 0.8874,
    // which is not a step.
    EXPECT_NEAR (rawValue (processor, "harmony"), 0.9167f - 0.15f * 50.0f / 256.0f, 1e-4f);
}

TEST_F (EditorFixture, SnapReachesEveryStep)
{
    click (Access::button (*editor, "snap"));
    Access::runPendingSnap (*editor);
    auto& harmony = Access::slider (*editor, "harmony");

    std::set<float> reached;
    // 201 values from 0 to 1 in steps of 0.005; the set of results must equal the step table, so
    // no step is unreachable and no result lies between steps.
    for (int i = 0; i <= 200; ++i)
    {
        harmony.setValue (i / 200.0, juce::sendNotificationSync);
        Access::runPendingSnap (*editor);
        reached.insert (rawValue (processor, "harmony"));
    }

    EXPECT_EQ (reached, (std::set<float> (std::begin (HarmonicScaffold::harmonySteps), std::end (HarmonicScaffold::harmonySteps))));
}

TEST_F (EditorFixture, SaveDialogStartsOnTheCleanedNameInThePresetFolder)
{
    // The start file keeps the current name's last path component only, keeps any full stop, keeps
    // an extension of ".talvex" in any case without doubling it, and falls back to "Init" when
    // nothing usable remains, as "***" shows.
    const std::vector<std::pair<const char*, const char*>> cases {
        { "Init", "Init.talvex" },         { "Bass.alt", "Bass.alt.talvex" },
        { "Lead 1.5", "Lead 1.5.talvex" }, { "Drone.TALVEX", "Drone.TALVEX" },
        { "../../x", "x.talvex" },         { "/etc/passwd", "passwd.talvex" },
        { "..\\evil", "evil.talvex" },     { "***", "Init.talvex" },
    };

    for (const auto& [name, expected] : cases)
    {
        processor.presetManager.setCurrentPresetName (name);
        const auto start = Access::saveDialogStartFile (*editor);
        EXPECT_EQ (start.getParentDirectory(), folder) << name;
        EXPECT_EQ (start.getFileName(), juce::String (expected)) << name;
    }
}

TEST_F (EditorFixture, SaveKeepsEveryFullStopButTheExtension)
{
    const std::vector<std::tuple<const char*, const char*, const char*>> cases {
        // dialog result, file written in the preset folder, label afterwards
        { "Bass.alt.talvex", "Bass.alt.talvex", "Bass.alt" },
        { "Lead 1.5", "Lead 1.5.talvex", "Lead 1.5" },
        { "Bright.xml", "Bright.xml.talvex", "Bright.xml" },
        { "Pad.TALVEX", "Pad.talvex", "Pad" },
    };

    // These files share their start with "Bass.alt" and "Lead 1.5"; they must remain untouched, so
    // the part after the last full stop is not taken as the extension to replace.
    folder.getChildFile ("Bass.talvex").replaceWithText ("keep");
    folder.getChildFile ("Lead 1.talvex").replaceWithText ("keep");

    // "Pad.TALVEX" is written as "Pad.talvex": the extension is matched in any case and written
    // lower case; "Bright.xml" keeps ".xml" as part of its name.
    for (const auto& [result, written, shown] : cases)
    {
        Access::savePresetFromDialogResult (*editor, folder.getChildFile (result));
        EXPECT_TRUE (folder.getChildFile (written).existsAsFile()) << result;
        EXPECT_EQ (Access::label (*editor, "presetName").getText(), juce::String (shown)) << result;
    }

    EXPECT_EQ (folder.getChildFile ("Bass.talvex").loadFileAsString(), juce::String ("keep"));
    EXPECT_EQ (folder.getChildFile ("Lead 1.talvex").loadFileAsString(), juce::String ("keep"));
}

TEST_F (EditorFixture, ReplacingAPresetTheDialogDidNotShowAsksFirst)
{
    std::vector<AskedBox> asked;
    Access::answerMessageBoxes (*editor, [&] (const juce::MessageBoxOptions& o, std::function<void (int)> answer)
                                { asked.push_back ({ o.getMessage(), o.getNumButtons(), std::move (answer) }); });

    const auto preset = folder.getChildFile ("Bright.talvex");
    preset.replaceWithText ("old");
    const auto desktop = folder.getSiblingFile ("desktop").getChildFile ("Bright.talvex");

    // The dialog chose a file of the same name in another folder; since the dialog never showed
    // the preset there, the row asks before it writes.
    Access::savePresetFromDialogResult (*editor, desktop);
    ASSERT_EQ (asked.size(), 1u);
    EXPECT_EQ (asked[0].buttons, 2);
    EXPECT_TRUE (asked[0].message.contains ("Bright"));
    EXPECT_EQ (preset.loadFileAsString(), juce::String ("old")) << "nothing is written before the answer";

    // Index 0 cancels: the old file and the "Init" label stay.
    asked[0].answer (0); // Cancel
    EXPECT_EQ (preset.loadFileAsString(), juce::String ("old"));
    EXPECT_EQ (Access::label (*editor, "presetName").getText(), juce::String ("Init"));

    Access::savePresetFromDialogResult (*editor, desktop);
    ASSERT_EQ (asked.size(), 2u);
    asked[1].answer (1); // Replace
    EXPECT_NE (preset.loadFileAsString(), juce::String ("old"));
    EXPECT_EQ (Access::label (*editor, "presetName").getText(), juce::String ("Bright"));
    // Replacing writes into the preset folder only; the file the dialog named elsewhere is never
    // created.
    EXPECT_FALSE (desktop.exists());

    // The dialog itself confirmed this one; no second question.
    preset.replaceWithText ("old");
    // The dialog's result is the preset file itself, so its own replace prompt already covered it
    // and no box is recorded.
    Access::savePresetFromDialogResult (*editor, preset);
    EXPECT_EQ (asked.size(), 2u);
    EXPECT_NE (preset.loadFileAsString(), juce::String ("old"));
}

TEST_F (EditorFixture, AFailedSaveIsShownAndKeepsTheName)
{
    std::vector<AskedBox> asked;
    Access::answerMessageBoxes (*editor, [&] (const juce::MessageBoxOptions& o, std::function<void (int)> answer)
                                { asked.push_back ({ o.getMessage(), o.getNumButtons(), std::move (answer) }); });

    // A plain file stands where the preset folder should be: nothing can be written.
    folder.deleteRecursively();
    folder.replaceWithText ("in the way");
    // The save cannot write, so one box appears naming the preset in quotes, and the label keeps
    // "Init".
    Access::savePresetFromDialogResult (*editor, folder.getChildFile ("Blocked.talvex"));
    ASSERT_EQ (asked.size(), 1u);
    EXPECT_TRUE (asked[0].message.contains ("\"Blocked\"")) << asked[0].message;
    EXPECT_EQ (Access::label (*editor, "presetName").getText(), juce::String ("Init"));

    folder.deleteFile();
    folder.createDirectory();
    // With the folder back the save succeeds without a box and the label follows.
    Access::savePresetFromDialogResult (*editor, folder.getChildFile ("Fine.talvex"));
    EXPECT_EQ (asked.size(), 1u);
    EXPECT_EQ (Access::label (*editor, "presetName").getText(), juce::String ("Fine"));
}

TEST_F (EditorFixture, NoControlTakesTheKeyboardFocus)
{
    // A std::function holds the lambda so it can call itself on each child, reaching every nested
    // component.
    std::function<void (juce::Component&)> check = [&] (juce::Component& c)
    {
        EXPECT_FALSE (c.getWantsKeyboardFocus()) << c.getName() << " " << typeid (c).name();
        for (auto* child : c.getChildren())
            check (*child);
    };
    for (auto* child : editor->getChildren())
    {
        // Only the editor's direct children are checked for grabbing focus on a click; every level
        // is checked for wanting focus.
        EXPECT_FALSE (child->getMouseClickGrabsKeyboardFocus()) << typeid (*child).name();
        check (*child);
    }

    // What a click on a knob or the pad would hand the focus to: nothing.
    EXPECT_EQ (editor->createKeyboardFocusTraverser()->getDefaultComponent (editor.get()), nullptr);
}

TEST_F (EditorFixture, PresetLabelFollowsAStateRestoredByTheHost)
{
    auto& label = Access::label (*editor, "presetName");

    // Names of another length and of the same length as the one shown.
    for (const char* name : { "Restored", "Lead 1", "Lead 2", "Pad 12" })
    {
        TalvexAudioProcessor other;
        other.presetManager.setCurrentPresetName (name);
        juce::MemoryBlock state;
        // The state comes from a separate processor whose preset name was set, so restoring it
        // carries that name into this processor.
        other.getStateInformation (state);

        const auto before = label.getText();
        processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        EXPECT_EQ (label.getText(), before) << "only the timer refreshes it";
        Access::tick (*editor);
        EXPECT_EQ (label.getText(), juce::String (name));
    }
}

namespace
{
// The editor in a parent, as the plug-in's window holds it: painting the parent
// goes through the editor's frame cache.
// A window scaled for a high-density display paints with a scale of its own.
juce::Image frameOf (juce::Component& c, TalvexAudioProcessorEditor& e, float scopeLevel, float scale)
{
    // Both levels get the same value, so cached and direct frames draw the same glow and scope.
    Access::xy (e).scopeLevel = Access::xy (e).glowLevel = scopeLevel;
    // The image is rounded up to whole pixels: at 1.25, 750 x 703 becomes 938 x 879.
    juce::Image image (juce::Image::ARGB, (int) std::ceil ((float) e.getWidth() * scale),
                       (int) std::ceil ((float) e.getHeight() * scale), true);
    juce::Graphics g (image);
    // At scale 1 no transform is added.
    if (scale != 1.0f)
        g.addTransform (juce::AffineTransform::scale (scale));
    c.paintEntireComponent (g, true);
    return image;
}

juce::Image cachedFrame (juce::Component& window, TalvexAudioProcessorEditor& e, float scopeLevel, float scale = 1.0f)
{
    // Painting the parent makes the editor draw through its frame cache.
    return frameOf (window, e, scopeLevel, scale);
}

// Painting the editor itself bypasses its cached image: every layer is drawn.
juce::Image directFrame (TalvexAudioProcessorEditor& e, float scopeLevel, float scale = 1.0f)
{
    // Painting the editor itself draws every layer and bypasses its cache.
    return frameOf (e, e, scopeLevel, scale);
}

// Pixels where some channel differs by more than the tolerance.
int differingPixels (const juce::Image& a, const juce::Image& b, int tolerance = 0)
{
    // Both images must have the same size; b is read at each coordinate of a.
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = da.getPixelColour (x, y), q = db.getPixelColour (x, y);
            // The largest difference over the four channels decides; with a tolerance of 2 a pixel
            // may differ by up to 2 in every channel.
            const int d = std::max ({ std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                      std::abs (p.getBlue() - q.getBlue()), std::abs (p.getAlpha() - q.getAlpha()) });
            n += d > tolerance ? 1 : 0;
        }
    return n;
}
} // namespace

TEST_F (EditorFixture, CachedFramesMatchFramesDrawnInFull)
{
    juce::Component window;
    window.setSize (editor->getWidth(), editor->getHeight());
    window.addAndMakeVisible (*editor);
    fillScope (processor, 0.6f, 0.07f);

    // Each step changes something and then gives the glow level both paths are drawn with.
    struct Step { const char* what; std::function<void()> change; float level; };
    const std::vector<Step> steps {
        { "first frame", [] {}, 0.3f },
        { "nothing changed", [] {}, 0.3f },
        { "a knob moved", [&] { setRaw (processor, "cutoff", 1200.0f); }, 0.3f },
        { "the glow brightened", [] {}, 0.9f },
        { "the scope moved", [&] { fillScope (processor, 0.2f, 0.31f); Access::tick (*editor); }, 0.9f },
        { "the pad moved", [&] { setRaw (processor, "girth", 0.8f); }, 0.9f },
        { "depth moved the wash", [&] { setRaw (processor, "depth", 0.9f); }, 0.9f },
        { "knobs in three panels at once", [&] { setRaw (processor, "gain", 0.2f); setRaw (processor, "release", 3.0f); setRaw (processor, "tilt", -0.5f); }, 0.9f },
        { "a knob by the pad and the scope", [&] { setRaw (processor, "glideTime", 0.3f); fillScope (processor, 0.9f, 0.05f); Access::tick (*editor); }, 0.5f },
        { "SNAP on", [&] { click (Access::button (*editor, "snap")); Access::runPendingSnap (*editor); }, 0.9f },
        { "filter page", [&] { click (Access::page (*editor, true)); }, 0.9f },
        { "preset name", [&] { processor.presetManager.setCurrentPresetName ("Somewhere Else"); Access::tick (*editor); }, 0.9f },
        { "silence", [&] { fillScope (processor, 0.0f, 0.0f); Access::tick (*editor); }, 0.0f },
        { "silence again", [] {}, 0.0f },
    };

    // Exactly at the window's own resolution. A window scaled for a
    // high-density display is cached at its physical resolution too, but there
    // JUCE's renderer gives a few hundred pixels along clip edges (fractional
    // ones, and those of the backdrop's layers) a value a level or two apart.
    for (const float scale : { 1.0f, 1.25f, 1.5f, 2.0f })
        for (const auto& step : steps)
        {
            // The steps run again at each scale, keeping the state the last one left; repeated
            // changes, such as the same cutoff, then alter nothing and only the scale differs.
            SCOPED_TRACE (::testing::Message() << "scale " << scale << ": " << step.what);
            step.change();
            const auto cached = cachedFrame (window, *editor, step.level, scale);
            const auto direct = directFrame (*editor, step.level, scale);
            // Scale 1 must match exactly; the other scales allow a difference of 2 per channel.
            EXPECT_EQ (differingPixels (cached, direct, scale == 1.0f ? 0 : 2), 0);
        }

    window.removeChildComponent (editor.get());
}

TEST_F (EditorFixture, FramesAfterTheWindowWasHiddenMatchFramesDrawnInFull)
{
    juce::Component window;
    window.setSize (editor->getWidth(), editor->getHeight());
    window.addAndMakeVisible (*editor);

    // Changes made while the window is hidden reach no cached image.
    float cutoff = 500.0f;
    for (const float scale : { 1.0f, 1.5f })
    {
        SCOPED_TRACE (::testing::Message() << "scale " << scale);
        cachedFrame (window, *editor, 0.3f, scale);
        editor->setVisible (false);
        // The cutoff rises by 1500 each round, to 2000 and then 3500, so each round changes a knob
        // while hidden.
        setRaw (processor, "cutoff", cutoff += 1500.0f);
        // At scale 1 this shows the filter page and at 1.5 the volume page, so each round switches
        // pages while hidden.
        click (Access::page (*editor, scale == 1.0f));
        editor->setVisible (true);

        EXPECT_EQ (differingPixels (cachedFrame (window, *editor, 0.3f, scale), directFrame (*editor, 0.3f, scale),
                                    scale == 1.0f ? 0 : 2),
                   0);
    }

    window.removeChildComponent (editor.get());
}

// A window that keeps its pixels and paints again only what was exposed or
// changed, as a window on screen does: knob drags and page switches paint it
// whole, a dialog moved over it exposes what it covered a moment before.
TEST_F (EditorFixture, KeptFramesMatchFreshOnesAfterDragsPageSwitchesAndADialogMovedOver)
{
    juce::Component window;
    window.setSize (editor->getWidth(), editor->getHeight());
    window.addAndMakeVisible (*editor);
    Mouse mouse;

    // Silent, so that the scope steps of the partial paints leave the level as it is.
    fillScope (processor, 0.0f, 0.0f);
    // The level is set to 0 to match the silent scope.
    Access::xy (*editor).scopeLevel = 0.0f;

    for (const float scale : { 1.0f, 1.5f })
    {
        // The kept image persists across every step of one scale, like a window's pixels.
        juce::Image kept (juce::Image::ARGB, (int) std::ceil ((float) editor->getWidth() * scale),
                          (int) std::ceil ((float) editor->getHeight() * scale), true);
        const auto paint = [&] (juce::Rectangle<int> exposed)
        {
            juce::Graphics g (kept);
            g.addTransform (juce::AffineTransform::scale (scale));
            // Only the exposed rectangle is repainted; the rest of the kept image keeps what
            // earlier paints left.
            g.reduceClipRegion (exposed);
            window.paintEntireComponent (g, true);
        };
        // The second round drags the other way, back from the ends the first reached.
        const auto dragKnob = [&, direction = scale == 1.0f ? 1.0f : -1.0f] (const char* name, float pixels)
        {
            pixels *= direction;
            auto& knob = Access::slider (*editor, name);
            const auto centre = knob.getLocalBounds().getCentre().toFloat();
            const double before = knob.getValue();
            // The drag moves up by the given pixels in two moves; a negative value drags down.
            mouse.drag (knob, { centre, centre.translated (0.0f, -pixels * 0.5f), centre.translated (0.0f, -pixels) });
            // A drag that left the value unchanged would test no repaint, so the knob must have
            // moved.
            EXPECT_NE (knob.getValue(), before) << name;
        };

        struct Step { const char* what; std::function<void()> change; };
        const std::vector<Step> steps {
            { "cutoff dragged", [&] { dragKnob ("cutoff", 40.0f); } },
            { "release dragged on the volume page", [&] { dragKnob ("release", -25.0f); } },
            { "filter page", [&] { click (Access::page (*editor, true)); } },
            { "release dragged on the filter page", [&] { dragKnob ("release", 60.0f); } },
            { "gain and glide dragged", [&] { dragKnob ("gain", 30.0f); dragKnob ("glide", -70.0f); } },
            { "volume page", [&] { click (Access::page (*editor, false)); } },
            { "depth dragged on the pad", [&] { auto& pad = Access::xy (*editor); mouse.drag (pad, { { 60.0f, 60.0f }, { 130.0f, 90.0f } }); } },
        };

        // The first paint fills the whole kept image, so no pixel remains from before.
        paint (window.getLocalBounds());

        for (const auto& step : steps)
        {
            step.change();
            paint (window.getLocalBounds());

            // The dialog crosses the bottom panel's edge, the footer and the pad;
            // each move exposes where it was.
            for (auto dialog = juce::Rectangle<int> (37, 430, 301, 123); dialog.getY() > 90;
                 dialog = dialog.translated (61, -57))
                paint (dialog);

            SCOPED_TRACE (::testing::Message() << "scale " << scale << ": " << step.what);
            // The kept image, after a full paint and six partial ones, must equal a frame drawn in
            // full.
            EXPECT_EQ (differingPixels (kept, directFrame (*editor, 0.0f, scale),
                                        scale == 1.0f ? 0 : 2),
                       0);
        }
    }

    window.removeChildComponent (editor.get());
}

// While a note plays the scope moves every frame and the glow follows its swelling
// loudness; at girth 0 and 1 the glow reaches different controls. A held note's
// glow settles, and then only the pad is rendered, over what was kept under it.
TEST (TalvexAudioProcessorEditor, FramesWhileANotePlaysMatchFramesDrawnInFull)
{
    // Scaled by a fraction, within the levels the unchanging frames allow.
    for (const float scale : { 1.0f, 1.5f })
        for (const float girth : { 0.0f, 1.0f })
            for (const bool swell : { true, false })
        {
            // Each combination gets its own window, processor and editor, so the glow starts
            // fresh.
            EditorWindow window;
            auto& e = dynamic_cast<TalvexAudioProcessorEditor&> (*window.editor);
            setRaw (*window.processor, "girth", girth);
            int differing = 0;

            for (int frame = 0; frame < 40; ++frame)
            {
                window.playFrameOfSound (swell);
                window.tick(); // the level moves on, frame by frame
                // The level is read after the tick, so both frames are drawn with the level the
                // editor reached.
                const float level = Access::xy (e).glowLevel;
                const auto cached = cachedFrame (window.window, e, level, scale);
                // Differences are summed over all 40 frames and must total 0.
                differing += differingPixels (cached, directFrame (e, level, scale), scale == 1.0f ? 0 : 2);
            }

            EXPECT_EQ (differing, 0) << "girth " << girth << ", scale " << scale << (swell ? ", swelling" : ", held");
        }
}


namespace
{
// Every knob: its caption, its parameter on the volume page and on the filter page
// (the same but for the envelope knobs) and its readout.
enum class Readout { none, decimal2, decimal3, signed2, signed3, hertz, time };

struct KnobRow
{
    // The short name used by the access map.
    const char* knob;
    // The text expected on the knob's caption label.
    const char* caption;
    const char* volumeId;
    // Differs from volumeId only for the four envelope knobs.
    const char* filterId;
    // How the readout is formatted; none means the knob has no value box.
    Readout readout;
};

const KnobRow knobRows[] {
    { "harmony", "HARMONY", "harmony", "harmony", Readout::decimal3 },
    { "cutoff", "FILTER CUTOFF", "cutoff", "cutoff", Readout::hertz },
    { "resonance", "RESONANCE", "res", "res", Readout::decimal2 },
    { "gain", "MASTER GAIN", "gain", "gain", Readout::decimal3 },
    { "glide", "GLIDE", "glideTime", "glideTime", Readout::time },
    { "inversion", "INVERSION", "inversion", "inversion", Readout::none },
    { "tilt", "HARMONIC TILT", "tilt", "tilt", Readout::signed3 },
    { "kbTrack", "KB TRACK", "kbTrack", "kbTrack", Readout::decimal2 },
    { "hpCutoff", "HP CUTOFF", "hpCutoff", "hpCutoff", Readout::hertz },
    { "overload", "OVERLOAD", "filterOverload", "filterOverload", Readout::decimal2 },
    { "envWarp", "ENV WARP", "envWarp", "envWarp", Readout::signed2 },
    { "egrAmount", "EGR AMOUNT", "egrAmount", "egrAmount", Readout::signed2 },
    { "attack", "ATTACK", "attack", "filterAttack", Readout::time },
    { "decay", "DECAY", "decay", "filterDecay", Readout::time },
    { "sustain", "SUSTAIN", "sustain", "filterSustain", Readout::decimal3 },
    { "release", "RELEASE", "release", "filterRelease", Readout::time },
};

juce::String expectedReadout (Readout kind, double v)
{
    // Zero and negative values get no "+", so the signed formats show 0 as "0.00" and -0.25 as
    // "-0.25".
    const auto sign = v > 0.0 ? juce::String ("+") : juce::String();
    switch (kind)
    {
        case Readout::decimal2: return juce::String (v, 2);
        case Readout::decimal3: return juce::String (v, 3);
        case Readout::signed2:  return sign + juce::String (v, 2);
        case Readout::signed3:  return sign + juce::String (v, 3);
        case Readout::hertz:    return juce::String (v, 6) + " Hz";
        // Below one second in rounded milliseconds, from one second in seconds: 0.05 gives "50
        // ms", 1.5 gives "1.500 s".
        case Readout::time:     return v < 1.0 ? juce::String (juce::roundToInt (v * 1000.0)) + " ms" : juce::String (v, 3) + " s";
        case Readout::none:     break;
    }
    // Readout::none expects an empty string, though the test stops before comparing it.
    return {};
}

juce::String labelName (const char* knob)
{
    // Caption labels are named after their knob, as "cutoff" gives "cutoffLabel".
    return juce::String (knob) + "Label";
}
} // namespace

TEST_F (EditorFixture, EveryKnobIsBoundAndShowsItsReadoutOnBothPages)
{
    for (const bool filterPage : { false, true })
    {
        // The filter page is switched on once, before the second pass; the first pass runs on the
        // volume page.
        if (filterPage)
            click (Access::page (*editor, true));

        for (const auto& row : knobRows)
        {
            const juce::String where = juce::String (row.knob) + (filterPage ? " (filter page)" : "");
            auto& knob = Access::slider (*editor, row.knob);
            auto* param = processor.apvts.getParameter (filterPage ? row.filterId : row.volumeId);
            ASSERT_NE (param, nullptr) << where;

            // The parameter moves the knob...
            param->setValueNotifyingHost (0.37f);
            // The knob shows the parameter's value in its own units, converted from 0.37 through
            // the range.
            EXPECT_NEAR (knob.getValue(), param->convertFrom0to1 (param->getValue()), 1e-4) << where;

            // ...and the knob moves the parameter.
            knob.setValue (param->convertFrom0to1 (0.81f), juce::sendNotificationSync);
            // The 0.02 tolerance allows for the knob's stepping between the normalised value and
            // the one written back.
            EXPECT_NEAR (param->getValue(), 0.81f, 0.02f) << where;

            EXPECT_EQ (dynamic_cast<ProceduralDarkLookAndFeel*> (&knob.getLookAndFeel()), &Access::knobLook (*editor)) << where;
            EXPECT_EQ (Access::label (*editor, labelName (row.knob)).getText(), juce::String (row.caption)) << where;

            if (row.readout == Readout::none)
            {
                EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox) << where;
                continue;
            }

            EXPECT_FALSE (knob.isTextBoxEditable()) << where;
            EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::TextBoxBelow) << where;
            // Every knob with a readout shows it below, 88 wide and 18 high, and not editable.
            EXPECT_EQ (knob.getTextBoxWidth(), 88) << where;
            EXPECT_EQ (knob.getTextBoxHeight(), 18) << where;

            // The knob's current value, its minimum and 0.456789 of its maximum, a value that
            // exercises the rounding of each format.
            for (const double v : { knob.getValue(), knob.getMinimum(), 0.456789 * knob.getMaximum() })
                EXPECT_EQ (knob.getTextFromValue (v), expectedReadout (row.readout, v)) << where << " at " << v;
        }
    }
}

TEST_F (EditorFixture, ChildOrderAfterLayout)
{
    // Layout runs again first, so the order must hold after another call to resized.
    Access::resized (*editor);

    // Added in the table's order; the pad sent back; the controls, then the logos
    // and the preset row brought forward.
    const std::vector<juce::String> expected {
        "xy", "kbTrack", "kbTrackLabel", "hpCutoff", "hpCutoffLabel", "envWarp", "envWarpLabel",
        "egrAmount", "egrAmountLabel",
        "harmony", "harmonyLabel", "snap", "inversion", "inversionLabel", "inversionName", "inversionOrder",
        "tilt", "tiltLabel", "cutoff", "cutoffLabel", "resonance", "resonanceLabel", "glide", "glideLabel",
        "overload", "overloadLabel", "gain", "gainLabel", "volumePage", "filterPage",
        "attack", "attackLabel", "decay", "decayLabel", "sustain", "sustainLabel", "release", "releaseLabel",
        "emblem", "brand", "prev", "next", "save", "folder", "presetName",
    };

    // Counting first means an extra or missing child fails here instead of being skipped by the
    // loop.
    ASSERT_EQ (editor->getNumChildComponents(), (int) expected.size());

    for (int i = 0; i < (int) expected.size(); ++i)
        EXPECT_EQ (editor->getChildComponent (i), &get (expected[(size_t) i].toRawUTF8())) << i << " " << expected[(size_t) i];
}

TEST (TalvexAudioProcessorEditor, ClosingLeavesNoKnobHoldingTheLookAndFeel)
{
    // What each knob holds as it is destroyed, after the editor's destructor has run.
    struct Watch : juce::ComponentListener
    {
        // Called from each knob's destructor, after the editor's destructor has run; holding
        // counts knobs still set to the procedural look.
        void componentBeingDeleted (juce::Component& c) override
        {
            ++seen;
            if (dynamic_cast<ProceduralDarkLookAndFeel*> (&c.getLookAndFeel()) != nullptr)
                ++holding;
        }
        int seen = 0, holding = 0;
    } watch;

    TalvexAudioProcessor processor;
    auto editor = std::make_unique<TalvexAudioProcessorEditor> (processor);

    for (const auto& row : knobRows)
        Access::slider (*editor, row.knob).addComponentListener (&watch);

    editor.reset();
    // All 16 knobs of the table are seen as they are destroyed, and none still holds the look.
    EXPECT_EQ (watch.seen, 16);
    EXPECT_EQ (watch.holding, 0);
}


// The window repaints only what changed: nothing while nothing moves, a knob alone
// when the host moves it, the pad alone while a held note plays (once its glow has
// settled, and while the instrument's own note flutters).
TEST (TalvexAudioProcessorEditor, WindowRepaintsOnlyWhatChanged)
{
    EditorWindow window;
    auto& e = dynamic_cast<TalvexAudioProcessorEditor&> (*window.editor);
    const auto padArea = Access::xy (e).getBounds();
    const int padPixels = padArea.getWidth() * padArea.getHeight();

    // Ten frames let the first paint and any start-up changes pass before idle is counted.
    for (int i = 0; i < 10; ++i)
        window.showFrame();

    int idle = 0;
    for (int i = 0; i < 30; ++i)
        idle += window.showFrame();
    // Thirty idle frames repaint no pixel at all.
    EXPECT_EQ (idle, 0);

    // A second without change slows the timer down; the first change speeds it up.
    for (int i = 0; i < 30; ++i)
        window.showFrame();
    // The timer slows to 1000 / 15 = 66 ms by integer division; the first change brings it back to
    // 1000 / 60 = 16 ms.
    EXPECT_EQ (Access::timerInterval (e), 1000 / 15);

    // The host moves a knob from its audio thread; the next frame shows it.
    auto* cutoff = window.processor->apvts.getParameter ("cutoff");
    // The write comes from another thread and is joined before the frame, so the editor must pick
    // it up on its next frame rather than in the call.
    std::thread ([&] { cutoff->setValueNotifyingHost (0.9f); }).join();
    const auto knob = Access::slider (e, "cutoff").getBounds();
    // That frame repaints exactly the knob's bounds, nothing else.
    EXPECT_EQ (window.showFrame(), knob.getWidth() * knob.getHeight());
    EXPECT_NEAR (Access::slider (e, "cutoff").getValue(), cutoff->convertFrom0to1 (0.9f), 1e-3);
    EXPECT_EQ (Access::timerInterval (e), 1000 / 60);

    // 120 frames of a held note let the glow settle before the frames are counted.
    for (int i = 0; i < 120; ++i)
    {
        window.playFrameOfSound (false);
        window.showFrame();
    }

    for (int i = 0; i < 30; ++i)
    {
        window.playFrameOfSound (false);
        const int pixels = window.showFrame();
        EXPECT_GT (pixels, 0) << "frame " << i;
        // Each frame repaints something, the moving scope, but never more pixels than the pad
        // holds.
        EXPECT_LE (pixels, padPixels) << "frame " << i;
    }

    // The instrument's own note flutters in level; the glow does not follow the flutter.
    for (int i = 0; i < 120; ++i)
    {
        window.playFrameOfHeldNote();
        window.showFrame();
    }

    int beyondThePad = 0;
    for (int i = 0; i < 600; ++i)
    {
        window.playFrameOfHeldNote();
        // A frame counts when it repaints more pixels than the pad holds.
        beyondThePad += window.showFrame() > padPixels ? 1 : 0;
    }
    // The level's real moves still reach the glow: 5 of these frames (129 when the
    // glow followed every flutter).
    EXPECT_LE (beyondThePad, 12) << "frames of the instrument's note that repainted more than the pad";
}

TEST (TalvexAudioProcessorEditor, OutlivesAProcessorDestroyedUnderIt)
{
    // A host that tears its project down before it closes the view: the window
    // stays in its parent and may still be painted before the host deletes it.
    // Under AddressSanitizer any read of the destroyed processor fails the run.
    auto processor = std::make_unique<TalvexAudioProcessor>();
    // Prepared for playback, so the processor holds its audio state when it is destroyed.
    processor->prepareToPlay (48000.0, 512);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
    auto& e = dynamic_cast<TalvexAudioProcessorEditor&> (*editor);
    juce::Component window;
    window.setSize (e.getWidth(), e.getHeight());
    window.addAndMakeVisible (e);
    Mouse mouse;
    // A press on the pad with no release, so the processor goes away in the middle of a drag.
    Access::xy (e).mouseDown (mouse.at (Access::xy (e), { 100.0f, 100.0f })); // in the middle of a drag

    processor.reset();

    EXPECT_FALSE (Access::timerRunning (e));
    // With the processor gone the editor stops its timer and removes every child.
    EXPECT_EQ (e.getNumChildComponents(), 0) << "no control is left to click";

    juce::Image image (juce::Image::ARGB, e.getWidth(), e.getHeight(), true);
    {
        juce::Graphics g (image);
        window.paintEntireComponent (g, true);
    }
    // The pad's former area at the window's centre now shows only one fixed backdrop colour.
    EXPECT_EQ (image.getPixelAt (375, 200), juce::Colour (0xff0c0a09));

    // The editor is taken out of its parent before it is deleted.
    window.removeChildComponent (&e);
    editor.reset();
}

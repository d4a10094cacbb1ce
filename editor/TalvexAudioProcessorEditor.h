#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/TalvexAudioProcessor.h"
#include "editor/BackgroundCache.h"
#include "editor/ChromeTextButton.h"
#include "editor/EditorLayout.h"
#include "editor/FrameCache.h"
#include "editor/ProceduralDarkLookAndFeel.h"
#include "editor/SnapToggleButton.h"
#include "editor/XyExplorer.h"

#include <functional>
#include <memory>

// The plug-in window: a fixed 750 x 703 editor repainted 60 times a second.
class TalvexAudioProcessorEditor : public juce::AudioProcessorEditor,
                                   private juce::Timer,
                                   private juce::AsyncUpdater
{
public:
    enum class KnobReadoutKind : int
    {
        Decimal2 = 0,
        Decimal3 = 1,
        Percent = 2,
        Signed2 = 3,
        Signed3 = 4,
        Frequency = 5,
        Time = 6
    };

    explicit TalvexAudioProcessorEditor (TalvexAudioProcessor& owner);
    ~TalvexAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;

    void refreshPresetControls();

private:
    friend struct TalvexAudioProcessorEditorTestAccess;
    friend class FrameCache;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    void timerCallback() override;
    void handleAsyncUpdate() override;

    // One rotary knob: the one table from which setup, attachments, readouts and
    // clean-up all work.
    struct KnobRow
    {
        juce::Slider TalvexAudioProcessorEditor::* knob;
        juce::Label TalvexAudioProcessorEditor::* caption;
        std::unique_ptr<SliderAttachment> TalvexAudioProcessorEditor::* attachment;
        const char* captionText;
        const char* parameterId;  // on the volume page for the envelope knobs
        const char* filterPageId; // only the envelope knobs have one
        bool hasReadout;          // INVERSION shows its value in two lines instead
        KnobReadoutKind readout;
        const char* suffix;
        int middleRowColumn;      // -1 outside the middle row
    };

    static const KnobRow knobRows[16];

    void setupKnob (const KnobRow& row);
    void refreshKnobReadouts();
    void styleKnobLabel (juce::Label& label);
    void styleInversionLabel (juce::Label& label, bool isOrderLine);

    // The backdrop is two layers: its base, which only depth and the size change,
    // and the glow and panels over it.
    void paintBackdropAt (juce::Graphics& g, float scope);
    void paintBackdropBase (juce::Graphics& g);
    void paintBackdropOverBase (juce::Graphics& g, float scope);
    float rawParameterValue (const char* id) const;
    static juce::Colour glowColour (float scope);

    void computeLayout();
    void layoutTopPanel();
    void bringControlsToFront();
    void layoutMiddleRow();
    void layoutBottomPanel();
    void layoutHeader();

    void selectVolumePage();
    void updateEnvelopeAttachments();
    void snapHarmonyValue();
    void updateInversionLabels();

    juce::File saveDialogStartFile() const;
    void promptSavePreset();
    void promptSetPresetFolder();
    void savePresetFromDialogResult (const juce::File& result);
    void savePresetNamed (const juce::String& name);
    void setPresetFolderFromDialogResult (const juce::File& result);

    TalvexAudioProcessor& processorRef;
    ProceduralDarkLookAndFeel proceduralLookAndFeel;
    BackgroundCache backgroundCache;
    EditorLayout layout;
    XyExplorer xyExplorer;
    SnapToggleButton volumePageButton;
    SnapToggleButton filterPageButton;
    std::unique_ptr<juce::Component> emblemLogo;
    std::unique_ptr<juce::Component> brandLogo;

    juce::Slider harmonySlider;
    SnapToggleButton snapButton;
    juce::Slider cutoffSlider;
    juce::Slider resonanceSlider;
    juce::Slider gainSlider;
    juce::Label harmonyLabel, cutoffLabel, resonanceLabel, gainLabel;
    std::unique_ptr<SliderAttachment> harmonyAttachment;
    std::unique_ptr<ButtonAttachment> harmonyQuantizeAttachment;
    std::unique_ptr<juce::ParameterAttachment> harmonySnapAttachment;
    std::unique_ptr<SliderAttachment> cutoffAttachment, resonanceAttachment, gainAttachment;

    juce::Slider envWarpSlider, egrAmountSlider, attackSlider, decaySlider, sustainSlider, releaseSlider,
        glideSlider, inversionSlider, tiltSlider, kbTrackSlider, hpCutoffSlider, overloadSlider;
    juce::Label envWarpLabel, egrAmountLabel, attackLabel, decayLabel, sustainLabel, releaseLabel, glideLabel,
        inversionLabel, inversionNameLabel, inversionOrderLabel, tiltLabel, kbTrackLabel, hpCutoffLabel,
        overloadLabel;
    std::unique_ptr<SliderAttachment> envWarpAttachment, egrAmountAttachment, attackAttachment, decayAttachment,
        sustainAttachment, releaseAttachment, glideAttachment, inversionAttachment, tiltAttachment,
        kbTrackAttachment, hpCutoffAttachment, overloadAttachment;

    ChromeTextButton prevPresetButton, nextPresetButton, savePresetButton, presetFolderButton;
    juce::Label presetNameLabel;
    std::unique_ptr<juce::FileChooser> saveChooser, folderChooser;
    bool isSnappingHarmony = false;
    FrameCache* frameCache = nullptr; // owned by the component as its cached image

    // Every message box goes through here, so a test can answer it.
    std::function<void (const juce::MessageBoxOptions&, std::function<void (int)>)> showMessageBox =
        [] (const juce::MessageBoxOptions& options, std::function<void (int)> onClose)
        { juce::AlertWindow::showAsync (options, std::move (onClose)); };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TalvexAudioProcessorEditor)
};

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/TalvexAudioProcessor.h"
#include "editor/BackgroundCache.h"
#include "editor/ButtonParameterBinding.h"
#include "editor/EditorBackdrop.h"
#include "editor/EditorLayout.h"
#include "editor/EmbeddedImageLogo.h"
#include "editor/KnobReadouts.h"
#include "editor/KnobSlider.h"
#include "editor/OrvantaBrandLogo.h"
#include "editor/PresetRow.h"
#include "editor/ParameterLink.h"
#include "editor/ProceduralDarkLookAndFeel.h"
#include "editor/SliderParameterBinding.h"
#include "editor/SnapToggleButton.h"
#include "editor/XyExplorer.h"

#include <memory>

class FrameCache;

// The plug-in window: a fixed 750 x 703 editor. Its timer reads the parameters
// and repaints only what changed, 60 times a second while anything moves.
class TalvexAudioProcessorEditor : public juce::AudioProcessorEditor,
                                   private juce::Timer,
                                   private juce::AsyncUpdater
{
public:
    explicit TalvexAudioProcessorEditor (TalvexAudioProcessor& owner);
    ~TalvexAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;

    // One frame: parameter values that the host set from its audio thread reach the
    // controls, and what changed of the backdrop is repainted.
    void timerCallback() override;
    // The processor is being destroyed while the window is still open (a host that
    // tears down its project before it closes the view): from here on nothing of
    // the window touches the processor, and what is left of it draws blank.
    void detachFromProcessor();

private:
    friend struct TalvexAudioProcessorEditorTestAccess;

    using SliderAttachment = SliderParameterBinding;
    using ButtonAttachment = ButtonParameterBinding;

    void handleAsyncUpdate() override;
    bool pollParameters();

    // A binding of the control to the tree's parameter of that ID; none when the
    // tree has no such parameter.
    template <typename Binding, typename Control>
    std::unique_ptr<Binding> bind (const char* parameterId, Control& control)
    {
        if (auto* p = processorRef.apvts.getParameter (parameterId))
            return std::make_unique<Binding> (*p, control);
        return nullptr;
    }

    // One rotary knob: the one table from which setup, attachments, readouts and
    // clean-up all work.
    struct KnobRow
    {
        KnobSlider TalvexAudioProcessorEditor::* knob;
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

    // The constructor's steps, in their order.
    void addPadPagesAndLogos();
    void addKnobs();
    void attachHarmony();
    void attachKnobs();
    void leaveKeysToTheHost();

    void setupKnob (const KnobRow& row);
    void refreshKnobReadouts();
    void styleKnobLabel (juce::Label& label);
    void styleInversionLabel (juce::Label& label, bool isOrderLine);

    void computeLayout();
    void layoutTopPanel();
    void bringControlsToFront();
    void layoutMiddleRow();
    void layoutBottomPanel();

    void selectVolumePage();
    void updateEnvelopeAttachments();
    void snapHarmonyValue();
    void updateInversionLabels();

    TalvexAudioProcessor& processorRef;
    ProceduralDarkLookAndFeel proceduralLookAndFeel;
    BackgroundCache backgroundCache;
    EditorLayout layout;
    EditorBackdrop backdrop { backgroundCache, layout, processorRef.apvts };
    XyExplorer xyExplorer;
    SnapToggleButton volumePageButton;
    SnapToggleButton filterPageButton;
    EmbeddedImageLogo emblemLogo;
    OrvantaBrandLogo brandLogo;

    KnobSlider harmonySlider;
    SnapToggleButton snapButton;
    KnobSlider cutoffSlider;
    KnobSlider resonanceSlider;
    KnobSlider gainSlider;
    juce::Label harmonyLabel, cutoffLabel, resonanceLabel, gainLabel;
    std::unique_ptr<SliderAttachment> harmonyAttachment;
    std::unique_ptr<ButtonAttachment> harmonyQuantizeAttachment;
    std::unique_ptr<ParameterLink> harmonySnapAttachment;
    std::unique_ptr<SliderAttachment> cutoffAttachment, resonanceAttachment, gainAttachment;

    KnobSlider envWarpSlider, egrAmountSlider, attackSlider, decaySlider, sustainSlider, releaseSlider,
        glideSlider, inversionSlider, tiltSlider, kbTrackSlider, hpCutoffSlider, overloadSlider;
    juce::Label envWarpLabel, egrAmountLabel, attackLabel, decayLabel, sustainLabel, releaseLabel, glideLabel,
        inversionLabel, inversionNameLabel, inversionOrderLabel, tiltLabel, kbTrackLabel, hpCutoffLabel,
        overloadLabel;
    std::unique_ptr<SliderAttachment> envWarpAttachment, egrAmountAttachment, attackAttachment, decayAttachment,
        sustainAttachment, releaseAttachment, glideAttachment, inversionAttachment, tiltAttachment,
        kbTrackAttachment, hpCutoffAttachment, overloadAttachment;

    PresetRow presetRow { processorRef.presetManager, *this };
    bool isSnappingHarmony = false;
    int framesUnchanged = 0;
    bool detached = false;
    FrameCache* frameCache = nullptr; // owned by the component as its cached image

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TalvexAudioProcessorEditor)
};

#include "editor/TalvexAudioProcessorEditor.h"
#include "editor/FrameCache.h"
#include "editor/Palette.h"

#include "core/ParameterTable.h"
#include "core/engine/HarmonicScaffold.h"
#include "editor/JuceCompat.h"
#include "core/engine/ScaffoldEngine.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
using talvex::compat::FontOptions;
using talvex::compat::makeFont;

int roundFloat (float v)
{
    return static_cast<int> (std::lround (v));
}

// The harmony step next to the one nearest value, in the given direction; the
// ends stay where they are.
float neighbouringHarmonyStep (float value, int direction)
{
    const auto& steps = HarmonicScaffold::harmonySteps;
    const int count = (int) std::size (steps);
    const auto nearest = std::find (std::begin (steps), std::end (steps), ScaffoldEngine::snapHarmony (value));
    const int index = (int) std::distance (std::begin (steps), nearest);
    return steps[juce::jlimit (0, count - 1, index + direction)];
}
} // namespace

//==============================================================================
// The sixteen knobs, in the order in which they are set up and added.
using E = TalvexAudioProcessorEditor;

const E::KnobRow E::knobRows[16] = {
    { &E::harmonySlider, &E::harmonyLabel, &E::harmonyAttachment, "HARMONY", parameterId (Param::harmony), nullptr, true, KnobReadoutKind::Decimal3, "", -1 },
    { &E::cutoffSlider, &E::cutoffLabel, &E::cutoffAttachment, "FILTER CUTOFF", parameterId (Param::cutoff), nullptr, true, KnobReadoutKind::Frequency, " Hz", 0 },
    { &E::resonanceSlider, &E::resonanceLabel, &E::resonanceAttachment, "RESONANCE", parameterId (Param::res), nullptr, true, KnobReadoutKind::Decimal2, "", 1 },
    { &E::gainSlider, &E::gainLabel, &E::gainAttachment, "MASTER GAIN", parameterId (Param::gain), nullptr, true, KnobReadoutKind::Decimal3, "", -1 },
    { &E::glideSlider, &E::glideLabel, &E::glideAttachment, "GLIDE", parameterId (Param::glideTime), nullptr, true, KnobReadoutKind::Time, "", -1 },
    { &E::inversionSlider, &E::inversionLabel, &E::inversionAttachment, "INVERSION", parameterId (Param::inversion), nullptr, false, KnobReadoutKind::Decimal2, "", -1 },
    { &E::tiltSlider, &E::tiltLabel, &E::tiltAttachment, "HARMONIC TILT", parameterId (Param::tilt), nullptr, true, KnobReadoutKind::Signed3, "", -1 },
    { &E::kbTrackSlider, &E::kbTrackLabel, &E::kbTrackAttachment, "KB TRACK", parameterId (Param::kbTrack), nullptr, true, KnobReadoutKind::Decimal2, "", 2 },
    { &E::hpCutoffSlider, &E::hpCutoffLabel, &E::hpCutoffAttachment, "HP CUTOFF", parameterId (Param::hpCutoff), nullptr, true, KnobReadoutKind::Frequency, " Hz", 3 },
    { &E::overloadSlider, &E::overloadLabel, &E::overloadAttachment, "OVERLOAD", parameterId (Param::filterOverload), nullptr, true, KnobReadoutKind::Decimal2, "", -1 },
    { &E::envWarpSlider, &E::envWarpLabel, &E::envWarpAttachment, "ENV WARP", parameterId (Param::envWarp), nullptr, true, KnobReadoutKind::Signed2, "", 5 },
    { &E::egrAmountSlider, &E::egrAmountLabel, &E::egrAmountAttachment, "EGR AMOUNT", parameterId (Param::egrAmount), nullptr, true, KnobReadoutKind::Signed2, "", 4 },
    { &E::attackSlider, &E::attackLabel, &E::attackAttachment, "ATTACK", parameterId (Param::attack), parameterId (Param::filterAttack), true, KnobReadoutKind::Time, "", -1 },
    { &E::decaySlider, &E::decayLabel, &E::decayAttachment, "DECAY", parameterId (Param::decay), parameterId (Param::filterDecay), true, KnobReadoutKind::Time, "", -1 },
    { &E::sustainSlider, &E::sustainLabel, &E::sustainAttachment, "SUSTAIN", parameterId (Param::sustain), parameterId (Param::filterSustain), true, KnobReadoutKind::Decimal3, "", -1 },
    { &E::releaseSlider, &E::releaseLabel, &E::releaseAttachment, "RELEASE", parameterId (Param::release), parameterId (Param::filterRelease), true, KnobReadoutKind::Time, "", -1 },
};

TalvexAudioProcessorEditor::TalvexAudioProcessorEditor (TalvexAudioProcessor& owner)
    : juce::AudioProcessorEditor (owner),
      processorRef (owner),
      xyExplorer (owner.scope)
{
    setSize (EditorLayout::width, EditorLayout::height);
    setResizeLimits (EditorLayout::width, EditorLayout::height, EditorLayout::width, EditorLayout::height);

    addPadPagesAndLogos();
    addKnobs();

    if (auto* depth = processorRef.apvts.getParameter (parameterId (Param::depth)))
        if (auto* girth = processorRef.apvts.getParameter (parameterId (Param::girth)))
            xyExplorer.setParameters (*depth, *girth);

    // One timer for the window: each of its wake-ups costs the host more than the
    // frame's work when nothing moves.
    xyExplorer.followOwnersFrames();

    attachHarmony();
    attachKnobs();
    presetRow.addToOwner();

    refreshKnobReadouts();
    presetRow.refresh();
    computeLayout();
    backgroundCache.rebuildBackgroundCache (getWidth(), layout.contentArea.getHeight());
    leaveKeysToTheHost();

    frameCache = new FrameCache (*this, xyExplorer, backdrop);
    setCachedComponentImage (frameCache);

    startTimerHz (60);
}

// The pad first, so it lies under everything; then the page toggles and the logos.
void TalvexAudioProcessorEditor::addPadPagesAndLogos()
{
    addAndMakeVisible (xyExplorer);

    volumePageButton.setButtonText ("[ VOLUME ]");
    filterPageButton.setButtonText ("[ FILTER ]");
    addAndMakeVisible (volumePageButton);
    addAndMakeVisible (filterPageButton);
    addAndMakeVisible (emblemLogo);
    addAndMakeVisible (brandLogo);

    // A click flips the toggle first; the handlers then set both states explicitly,
    // so exactly one page is always on.
    volumePageButton.onClick = [this]
    {
        volumePageButton.setToggleState (true, juce::dontSendNotification);
        filterPageButton.setToggleState (false, juce::dontSendNotification);
        updateEnvelopeAttachments();
    };
    filterPageButton.onClick = [this]
    {
        volumePageButton.setToggleState (false, juce::dontSendNotification);
        filterPageButton.setToggleState (true, juce::dontSendNotification);
        updateEnvelopeAttachments();
    };
}

// The knobs in the table's order, SNAP after HARMONY and INVERSION's two lines
// after it.
void TalvexAudioProcessorEditor::addKnobs()
{
    for (const auto& row : knobRows)
    {
        setupKnob (row);

        if (row.knob == &TalvexAudioProcessorEditor::harmonySlider)
        {
            snapButton.setButtonText ("SNAP");
            addAndMakeVisible (snapButton);
        }
        else if (row.knob == &TalvexAudioProcessorEditor::inversionSlider)
        {
            styleInversionLabel (inversionNameLabel, false);
            styleInversionLabel (inversionOrderLabel, true);
            addAndMakeVisible (inversionNameLabel);
            addAndMakeVisible (inversionOrderLabel);
        }
    }

    tiltSlider.setDoubleClickReturnValue (true, 0.0);
}

void TalvexAudioProcessorEditor::attachHarmony()
{
    auto& apvts = processorRef.apvts;

    // Handlers come after the attachments so that attaching runs neither of them.
    harmonyAttachment = bind<SliderAttachment> (parameterId (Param::harmony), harmonySlider);
    harmonyQuantizeAttachment = bind<ButtonAttachment> (parameterId (Param::harmonyQuantize), snapButton);

    if (auto* harmony = apvts.getParameter (parameterId (Param::harmony)))
    {
        // While SNAP is on the knob itself moves in steps, so a drag sends the host
        // nothing but step values.
        const auto range = harmony->getNormalisableRange();
        juce::NormalisableRange<double> knobRange (
            range.start, range.end,
            [range] (double, double, double v) { return (double) range.convertFrom0to1 ((float) v); },
            [range] (double, double, double v) { return (double) range.convertTo0to1 ((float) v); },
            [this, range] (double, double, double v)
            {
                return snapButton.getToggleState() ? (double) ScaffoldEngine::snapHarmony ((float) v)
                                                    : (double) range.snapToLegalValue ((float) v);
            });
        knobRange.interval = range.interval;
        knobRange.skew = range.skew;
        harmonySlider.setNormalisableRange (knobRange);

        // JUCE's wheel moves a fraction of a step, which the snap above would undo.
        harmonySlider.wheelStep = [this] (double value, int direction) -> std::optional<double>
        {
            if (! snapButton.getToggleState())
                return std::nullopt;

            return (double) neighbouringHarmonyStep ((float) value, direction);
        };

        // Any other change (host, preset, state) is snapped once the call that made it
        // has returned: a host drops a write made inside its own call.
        harmonySnapAttachment = std::make_unique<ParameterLink> (
            *harmony,
            [this] (float)
            {
                if (! isSnappingHarmony && snapButton.getToggleState())
                    triggerAsyncUpdate();
            });
    }

    snapButton.onClick = [this]
    {
        if (snapButton.getToggleState())
            triggerAsyncUpdate();
    };

    // A host may have left harmony between steps while no editor was open.
    if (snapButton.getToggleState())
        snapHarmonyValue();
}

// Every other knob, the envelope knobs to the volume page's parameters.
void TalvexAudioProcessorEditor::attachKnobs()
{
    // The inversion lines follow every change, the first attachment's included.
    inversionSlider.setRange (0.0, 5.0, 1.0);
    inversionSlider.onValueChange = [this] { updateInversionLabels(); };

    for (const auto& row : knobRows)
        if (row.filterPageId == nullptr && this->*row.attachment == nullptr)
            this->*row.attachment = bind<SliderAttachment> (row.parameterId, this->*row.knob);

    selectVolumePage();
    updateInversionLabels();
}

// Keys belong to the host: no control takes the focus, so Return or space after a
// click acts on nothing here.
void TalvexAudioProcessorEditor::leaveKeysToTheHost()
{
    for (auto* child : getChildren())
    {
        child->setWantsKeyboardFocus (false);
        child->setMouseClickGrabsKeyboardFocus (false);
    }
}

TalvexAudioProcessorEditor::~TalvexAudioProcessorEditor()
{
    stopTimer();
    cancelPendingUpdate();
    setCachedComponentImage (nullptr);
    frameCache = nullptr;

    for (const auto& row : knobRows)
        (this->*row.knob).setLookAndFeel (nullptr);
}

void TalvexAudioProcessorEditor::detachFromProcessor()
{
    stopTimer();
    cancelPendingUpdate();

    // The attachments listen to the processor's parameters, the frame cache and the
    // backdrop read them, and the controls' handlers reach the processor.
    for (const auto& row : knobRows)
        (this->*row.attachment).reset();

    harmonyQuantizeAttachment.reset();
    harmonySnapAttachment.reset();
    xyExplorer.detach();
    presetRow.detach();

    setCachedComponentImage (nullptr);
    frameCache = nullptr;
    removeAllChildren();
    detached = true;
    repaint();
}

void TalvexAudioProcessorEditor::timerCallback()
{
    if (detached)
        return;

    bool changed = pollParameters();
    changed = xyExplorer.advanceFrame() || changed;
    presetRow.refreshIfRenamed();

    // The controls and the pad repaint themselves when they change; the backdrop is
    // repainted where its glow changed, and nowhere while nothing moves.
    if (frameCache == nullptr)
    {
        repaint();
    }
    else if (const auto area = frameCache->changedBackdropArea(); ! area.isEmpty())
    {
        repaint (area);
        changed = true;
    }

    // After a second in which nothing moved, the window looks 15 times a second
    // until something does.
    framesUnchanged = changed ? 0 : framesUnchanged + 1;
    const int hz = framesUnchanged >= 60 ? 15 : 60;

    if (getTimerInterval() != 1000 / hz)
        startTimerHz (hz);
}

bool TalvexAudioProcessorEditor::pollParameters()
{
    bool changed = false;

    for (const auto& row : knobRows)
        if (auto& binding = this->*row.attachment)
            changed = binding->poll() || changed;

    if (harmonyQuantizeAttachment != nullptr)
        changed = harmonyQuantizeAttachment->poll() || changed;

    if (harmonySnapAttachment != nullptr)
        changed = harmonySnapAttachment->poll() || changed;

    return changed;
}

void TalvexAudioProcessorEditor::handleAsyncUpdate()
{
    if (snapButton.getToggleState())
        snapHarmonyValue();
}

//==============================================================================
void TalvexAudioProcessorEditor::setupKnob (const KnobRow& row)
{
    auto& knob = this->*row.knob;
    knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.setLookAndFeel (&proceduralLookAndFeel);

    if (row.hasReadout)
        applyKnobReadout (knob, row.readout, row.suffix);
    else
        knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);

    addAndMakeVisible (knob);

    auto& label = this->*row.caption;
    label.setText (row.captionText, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setInterceptsMouseClicks (false, false);
    styleKnobLabel (label);
    addAndMakeVisible (label);
}

void TalvexAudioProcessorEditor::refreshKnobReadouts()
{
    for (const auto& row : knobRows)
        if (row.hasReadout)
            applyKnobReadout (this->*row.knob, row.readout, row.suffix);
}

void TalvexAudioProcessorEditor::styleKnobLabel (juce::Label& label)
{
    label.setFont (makeFont (FontOptions().withHeight (11.0f).withStyle ("Bold")));
    label.setColour (juce::Label::textColourId, palette::mutedText);
}

void TalvexAudioProcessorEditor::styleInversionLabel (juce::Label& label, bool isOrderLine)
{
    label.setJustificationType (juce::Justification::centred);
    label.setInterceptsMouseClicks (false, false);
    label.setColour (juce::Label::textColourId, palette::mutedText);
    label.setFont (makeFont (FontOptions().withHeight (isOrderLine ? 10.0f : 11.0f).withStyle ("Regular")));
}

//==============================================================================
void TalvexAudioProcessorEditor::paint (juce::Graphics& g)
{
    if (detached)
    {
        g.fillAll (palette::nearBlack);
        return;
    }

    backdrop.paintBase (g);
    backdrop.paintOverBase (g, xyExplorer.glowLevel);
}

void TalvexAudioProcessorEditor::visibilityChanged()
{
    // Changes made while hidden never reached the frame cache.
    if (frameCache != nullptr)
        frameCache->invalidateEverything();
}

void TalvexAudioProcessorEditor::computeLayout()
{
    layout = EditorLayout::forSize (getWidth(), getHeight());
}

void TalvexAudioProcessorEditor::resized()
{
    if (detached)
        return;

    computeLayout();
    layoutTopPanel();
    bringControlsToFront();
    layoutMiddleRow();
    layoutBottomPanel();

    // Then the logos and the preset row.
    emblemLogo.toFront (false);
    brandLogo.toFront (false);
    presetRow.toFront();

    presetRow.setBounds (layout.headerArea, getWidth());
    presetRow.refresh();
    backgroundCache.rebuildBackgroundCache (getWidth(), layout.contentArea.getHeight());

    if (frameCache != nullptr)
        frameCache->invalidateEverything();
}

// The XY pad in the 292-pixel centre column, SNAP beside it, a column of knobs on
// either side.
void TalvexAudioProcessorEditor::layoutTopPanel()
{
    const int w = getWidth();
    const int y0 = layout.topPanelArea.getY();
    const int b = (w - 292) / 2;

    xyExplorer.setBounds (b + 4, y0 + 8, 284, 284);
    xyExplorer.toBack();

    snapButton.setBounds (b - 68, y0 + 7, 54, 22);

    // Left column.
    const int g = b - 24;
    const int e = (b - 122) / 2 + 14;
    harmonyLabel.setBounds (e, y0 + 4, 98, 24);
    harmonySlider.setBounds (e, y0 + 34, 98, 116);

    const int half = juce::jmin (g, g / 2);
    inversionLabel.setBounds (14, y0 + 162, half, 24);
    inversionSlider.setBounds (14, y0 + 186, half, 72);
    inversionNameLabel.setBounds (14, y0 + 262, half, 14);
    inversionOrderLabel.setBounds (14, y0 + 276, half, 14);
    tiltLabel.setBounds (14 + half, y0 + 162, g - half, 24);
    tiltSlider.setBounds (14 + half, y0 + 186, g - half, 90);

    // Right column.
    const int l = b + 302;
    const int c = w - b - 316;
    const int m = l + (w - b - 414) / 2;
    gainLabel.setBounds (m, y0 + 4, 98, 24);
    gainSlider.setBounds (m, y0 + 34, 98, 116);

    const int h2 = juce::jmin (c, c / 2);
    glideLabel.setBounds (l, y0 + 162, h2, 24);
    glideSlider.setBounds (l, y0 + 186, h2, 90);
    overloadLabel.setBounds (l + h2, y0 + 162, c - h2, 24);
    overloadSlider.setBounds (l + h2, y0 + 186, c - h2, 90);
}

// Six knobs side by side, each a sixth of the panel's width.
void TalvexAudioProcessorEditor::layoutMiddleRow()
{
    const int y0 = layout.topPanelArea.getY();
    const int o = (getWidth() - 20) / 6;

    for (const auto& row : knobRows)
    {
        if (row.middleRowColumn < 0)
            continue;

        const int x = 10 + row.middleRowColumn * o;
        (this->*row.caption).setBounds (x, y0 + 316, juce::jmax (o, 0), 24);
        (this->*row.knob).setBounds (x, y0 + 340, juce::jmax (o, 0), 90);
    }
}

// The logos at both ends, the page toggles over the four envelope knobs between them.
void TalvexAudioProcessorEditor::layoutBottomPanel()
{
    const int o = (getWidth() - 20) / 6;
    const auto bottom = layout.bottomPanelArea;
    const int panelX = bottom.getX(), panelY = bottom.getY(), panelW = bottom.getWidth(), panelH = bottom.getHeight();

    int w1 = juce::jmin (roundFloat (static_cast<float> (panelH) * 1.1071428f), 108);
    int h1 = roundFloat (static_cast<float> (w1) / 1.1071428f);

    if (h1 > panelH)
    {
        h1 = panelH;
        w1 = roundFloat (static_cast<float> (panelH) * 1.1071428f);
    }

    const int logoW = juce::jmax (roundFloat (static_cast<float> (w1) * 0.68f), 1);
    const int logoH = juce::jmax (roundFloat (static_cast<float> (h1) * 0.68f), 1);
    const int ly = panelY + (panelH - logoH) / 2;

    emblemLogo.setBounds (panelX + 12 + (108 - logoW) / 2, ly, logoW, logoH);
    emblemLogo.setVisible (true);
    brandLogo.setBounds (panelX + panelW - 120, ly, 108, logoH);
    brandLogo.setVisible (true);

    auto panel = bottom;
    panel.removeFromTop (5);
    const auto pageRow = panel.removeFromTop (32);
    const int rowH = pageRow.getHeight();
    const int rem = panel.getHeight();

    const int mL = juce::jmin (panelW, 120);
    const int mR = juce::jmin (panelW - mL, 120);
    const int x0 = panelX + mL + juce::jmax ((panelW - mL - mR - 4 * o) / 2, 0);

    auto innerRow = juce::Rectangle<int> (x0, panelY + 5, 4 * o, rowH).reduced (5, 1);
    volumePageButton.setBounds (innerRow.removeFromLeft ((innerRow.getWidth() - 8) / 2));
    innerRow.removeFromLeft (8);
    filterPageButton.setBounds (innerRow);

    // The envelope knobs in the table's order: ATTACK, DECAY, SUSTAIN, RELEASE.
    auto envelopeBlock = juce::Rectangle<int> (x0, panelY + 5 + rowH, juce::jmax (4 * o, 0), rem);

    for (const auto& row : knobRows)
    {
        if (row.filterPageId == nullptr)
            continue;

        auto column = envelopeBlock.removeFromLeft (o);
        (this->*row.caption).setBounds (column.removeFromTop (24));
        column.removeFromBottom (6);
        (this->*row.knob).setBounds (column.removeFromTop (90));
    }
}

void TalvexAudioProcessorEditor::bringControlsToFront()
{
    juce::Component* order[] = { &harmonySlider, &harmonyLabel, &snapButton, &inversionSlider, &inversionLabel,
                                 &inversionNameLabel, &inversionOrderLabel, &tiltSlider, &tiltLabel,
                                 &cutoffSlider, &cutoffLabel, &resonanceSlider, &resonanceLabel,
                                 &glideSlider, &glideLabel, &overloadSlider, &overloadLabel,
                                 &gainSlider, &gainLabel, &volumePageButton, &filterPageButton,
                                 &emblemLogo, &brandLogo,
                                 &attackSlider, &attackLabel, &decaySlider, &decayLabel,
                                 &sustainSlider, &sustainLabel, &releaseSlider, &releaseLabel };

    for (auto* component : order)
        component->toFront (false);
}

//==============================================================================
void TalvexAudioProcessorEditor::selectVolumePage()
{
    volumePageButton.setToggleState (true, juce::dontSendNotification);
    filterPageButton.setToggleState (false, juce::dontSendNotification);
    updateEnvelopeAttachments();
}

void TalvexAudioProcessorEditor::updateEnvelopeAttachments()
{
    // All four go before any new one is made.
    for (const auto& row : knobRows)
        if (row.filterPageId != nullptr)
            (this->*row.attachment).reset();

    const bool volumePage = volumePageButton.getToggleState();

    for (const auto& row : knobRows)
        if (row.filterPageId != nullptr)
            this->*row.attachment = bind<SliderAttachment> (volumePage ? row.parameterId : row.filterPageId, this->*row.knob);

    refreshKnobReadouts();
}

void TalvexAudioProcessorEditor::snapHarmonyValue()
{
    auto* p = processorRef.apvts.getParameter (parameterId (Param::harmony));

    if (p == nullptr)
        return;

    const auto& range = p->getNormalisableRange();
    const float v = juce::jlimit (0.0f, 1.0f, p->getValue());
    const float snapped = ScaffoldEngine::snapHarmony (range.convertFrom0to1 (v));
    const float n = range.convertTo0to1 (snapped);

    // The write comes back through the knob's attachment; the flag stops a second snap.
    isSnappingHarmony = true;

    if (std::abs (p->getValue() - n) > 0.00001f && harmonySnapAttachment != nullptr)
        harmonySnapAttachment->setValueAsCompleteGesture (snapped);

    isSnappingHarmony = false;
}

void TalvexAudioProcessorEditor::updateInversionLabels()
{
    const auto& text = inversionTextFor (inversionSlider.getValue());
    inversionNameLabel.setText (text.name, juce::dontSendNotification);
    inversionOrderLabel.setText (text.order, juce::dontSendNotification);
}

#include "editor/TalvexAudioProcessorEditor.h"
#include "editor/Palette.h"

#include "BinaryData.h"
#include "core/JuceCompat.h"
#include "core/engine/ScaffoldEngine.h"

#include <cmath>

namespace
{
using KnobReadoutKind = TalvexAudioProcessorEditor::KnobReadoutKind;
using talvex::compat::FontOptions;
using talvex::compat::makeFont;


//==============================================================================
juce::String signedText (double v, int decimals)
{
    return (v > 0.0 ? juce::String ("+") : juce::String()) + juce::String (v, decimals);
}

double parseTime (const juce::String& text)
{
    const auto t = text.trim();

    if (t.endsWithIgnoreCase ("ms"))
        return t.dropLastCharacters (2).trim().getDoubleValue() / 1000.0;

    if (t.endsWithIgnoreCase ("s"))
        return t.dropLastCharacters (1).trim().getDoubleValue();

    return t.getDoubleValue();
}

// Attachments replace a slider's text conversion with the parameter's own, so this
// is applied again whenever an attachment is made.
void applyKnobReadout (juce::Slider& slider, KnobReadoutKind kind, const juce::String& suffix)
{
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, true, 88, 18);
    slider.setColour (juce::Slider::textBoxTextColourId, palette::mutedText);
    slider.setColour (juce::Slider::textBoxOutlineColourId, palette::transparent);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, palette::transparent);
    slider.setTextValueSuffix ({});
    slider.textFromValueFunction = nullptr;
    slider.valueFromTextFunction = nullptr;

    const auto plainParser = [] (const juce::String& t) { return t.getDoubleValue(); };

    switch (kind)
    {
        case KnobReadoutKind::Decimal2:
            slider.setNumDecimalPlacesToDisplay (2);
            slider.textFromValueFunction = [] (double v) { return juce::String (v, 2); };
            slider.valueFromTextFunction = plainParser;
            break;
        case KnobReadoutKind::Decimal3:
            slider.setNumDecimalPlacesToDisplay (3);
            slider.textFromValueFunction = [] (double v) { return juce::String (v, 3); };
            slider.valueFromTextFunction = plainParser;
            break;
        case KnobReadoutKind::Percent:
            slider.setNumDecimalPlacesToDisplay (0);
            slider.textFromValueFunction = [] (double v) { return juce::String (juce::roundToInt (v * 100.0)) + "%"; };
            slider.valueFromTextFunction = [] (const juce::String& t)
            { return t.retainCharacters ("0123456789.-").getDoubleValue() / 100.0; };
            break;
        case KnobReadoutKind::Signed2:
            slider.setNumDecimalPlacesToDisplay (2);
            slider.textFromValueFunction = [] (double v) { return signedText (v, 2); };
            slider.valueFromTextFunction = plainParser;
            break;
        case KnobReadoutKind::Signed3:
            slider.setNumDecimalPlacesToDisplay (3);
            slider.textFromValueFunction = [] (double v) { return signedText (v, 3); };
            slider.valueFromTextFunction = plainParser;
            break;
        case KnobReadoutKind::Frequency:
            slider.setNumDecimalPlacesToDisplay (6);
            slider.textFromValueFunction = [] (double v) { return juce::String (v, 6); };
            slider.valueFromTextFunction = plainParser;
            break;
        case KnobReadoutKind::Time:
            slider.textFromValueFunction = [] (double v)
            {
                if (v < 1.0)
                    return juce::String (juce::roundToInt (v * 1000.0)) + " ms";
                return juce::String (v, 3) + " s";
            };
            slider.valueFromTextFunction = parseTime;
            break;
        default:
            break;
    }

    if (suffix.isNotEmpty())
        slider.setTextValueSuffix (suffix);

    slider.updateText();
}

//==============================================================================
struct InversionText
{
    const char* name;
    const char* order;
};

// Harmonic numbers that partials 1 to 7 take under each inversion.
const InversionText inversionLabelTexts[6] = {
    { "LINEAR", "(1-7)" },
    { "SHUFFLE", "(1,3,2,6,4,7,5)" },
    { "ODD/PRIME", "(1,3,5,7,2,4,6)" },
    { "UNDERTONE", "(1,7,5,3,6,4,2)" },
    { "OCTAVE", "(1,2,4,6,3,5,7)" },
    { "BELL", "(1,5,7,6,3,2,4)" },
};

//==============================================================================
class EmbeddedImageLogo : public juce::Component
{
public:
    EmbeddedImageLogo()
    {
        juce::MemoryInputStream stream (BinaryData::emblem_png, static_cast<size_t> (BinaryData::emblem_pngSize), false);
        image = juce::ImageFileFormat::loadFrom (stream);
        setInterceptsMouseClicks (false, false);
        setOpaque (false);
    }

    ~EmbeddedImageLogo() override = default;

    void paint (juce::Graphics& g) override
    {
        if (image.isValid())
            g.drawImage (image, getLocalBounds().toFloat(), juce::RectanglePlacement::centred);
    }

private:
    juce::Image image;
};

const juce::String wordmarkText { "Orvanta" };
const juce::String wordmarkHead { "Orv" };
const juce::String wordmarkTail { "anta" };

// The largest Arial size, from 0.72 of the height down in half steps, at which the
// wordmark and the sawtooth band above it fit the area.
juce::Font fitWordmarkFont (juce::Rectangle<float> area, float& gap)
{
    for (float size = area.getHeight() * 0.72f; size >= 6.0f; size -= 0.5f)
    {
        gap = size * 0.34f;
        auto font = makeFont (FontOptions().withName ("Arial").withHeight (size).withStyle ("Regular"));

        if (area.getHeight() >= font.getHeight() + gap
            && area.getWidth() >= talvex::compat::stringWidth (font, wordmarkText))
            return font;
    }

    gap = 6.0f;
    return makeFont (FontOptions().withName ("Arial").withHeight (6.0f).withStyle ("Regular"));
}

class OrvantaBrandLogo : public juce::Component
{
public:
    OrvantaBrandLogo()
    {
        setInterceptsMouseClicks (false, false);
        setOpaque (false);
    }

    ~OrvantaBrandLogo() override = default;

    void paint (juce::Graphics& g) override
    {
        const auto r = getLocalBounds().toFloat().reduced (1.0f);

        if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f)
            return;

        // Fitting tries up to dozens of fonts: done once per size.
        if (r != fittedArea)
        {
            fittedFont = fitWordmarkFont (r, fittedGap);
            fittedArea = r;
        }

        const float gap = fittedGap;
        const auto& font = fittedFont;

        const float textWidth = talvex::compat::stringWidth (font, wordmarkText);
        const float tailWidth = talvex::compat::stringWidth (font, wordmarkTail);
        const float headWidth = talvex::compat::stringWidth (font, wordmarkHead);
        const float textHeight = font.getHeight();

        const float top = r.getY() + gap + (r.getHeight() - (textHeight + gap)) / 2.0f;
        const float left = r.getX() + r.getWidth() / 2.0f - textWidth / 2.0f;

        g.setColour (palette::gold);
        g.setFont (font);
        g.drawText (wordmarkText, juce::Rectangle<float> (left, top, textWidth, textHeight),
                    juce::Justification::topLeft, false);

        if (tailWidth > 0.0f && gap > 0.0f)
        {
            const float sw = juce::jmax (textHeight * 0.085f, 1.0f);
            const float step = tailWidth / 3.0f;
            const float x0 = left + headWidth;

            juce::Path saw;
            saw.startNewSubPath (x0, top);

            for (int i = 1; i <= 3; ++i)
            {
                const float xi = x0 + static_cast<float> (i) * step;
                saw.lineTo (xi, top - gap);

                if (i < 3)
                    saw.lineTo (xi, top);
            }

            g.strokePath (saw, juce::PathStrokeType (sw, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    }

private:
    juce::Rectangle<float> fittedArea;
    juce::Font fittedFont { 6.0f };
    float fittedGap = 0.0f;
};

//==============================================================================
void drawPanel (juce::Graphics& g, juce::Rectangle<float> rect, juce::Colour accent, juce::Colour fill)
{
    const auto r = rect.reduced (2.0f);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1a1612), r.getX(), r.getY(),
                                             fill.darker (0.08f), r.getRight(), r.getBottom(), false));
    g.fillRoundedRectangle (r, 8.0f);

    const float m = juce::jmin (r.getWidth(), 4.0f);
    const juce::Rectangle<float> bar (r.getX(), r.getY() + 6.0f, m, juce::jmax (r.getHeight() - 12.0f, 0.0f));
    const juce::Rectangle<float> rest (r.getX() + m, r.getY(), r.getWidth() - m, r.getHeight());

    g.setGradientFill (juce::ColourGradient (accent.brighter (0.25f), r.getX(), r.getY() + 6.0f,
                                             accent.darker (0.15f), r.getX(), r.getY() + 6.0f + bar.getHeight(),
                                             false));
    g.fillRoundedRectangle (bar, 2.0f);

    g.setColour (palette::outline.withAlpha (0.85f));
    g.drawRoundedRectangle (rest, 8.0f, 1.25f);

    g.setColour (accent.withAlpha (0.4f));
    g.drawRoundedRectangle (rest.expanded (0.5f), 8.5f, 0.75f);
}

// The only way the scope level reaches the backdrop.
juce::Colour glowColourFor (float scope)
{
    return palette::gold.withAlpha (juce::jlimit (0.0f, 1.0f, scope) * 0.22f + 0.06f);
}

// What lies under the glow: it depends on depth and the editor's size only.
void paintBackdropBase (const BackgroundCache& cache, juce::Graphics& g, const EditorLayout& layout, float depth)
{
    g.fillAll (palette::nearBlack);

    const auto content = layout.contentArea.toFloat();
    const float x = content.getX(), y = content.getY(), w = content.getWidth(), h = content.getHeight();

    if (w <= 0.0f || h <= 0.0f)
        return;

    const float d = juce::jlimit (0.0f, 1.0f, depth);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff0a0908), x, y, juce::Colour (0xff100e0c), x, y + h, false));
    g.fillRect (content);

    g.setGradientFill (juce::ColourGradient (palette::gold.withAlpha (d * 0.05f + 0.07f), x, y + h,
                                             palette::transparent, x + w * 0.5f, y + h * 0.5f, false));
    g.fillRect (content);

    if (cache.backgroundImage.isValid())
        g.drawImageAt (cache.backgroundImage, layout.contentArea.getX(), layout.contentArea.getY());

    if (cache.noiseImage.isValid())
    {
        g.setOpacity (0.38f);

        for (int ty = layout.contentArea.getY(); ty < layout.contentArea.getBottom(); ty += 128)
            for (int tx = layout.contentArea.getX(); tx < layout.contentArea.getRight(); tx += 128)
                g.drawImageAt (cache.noiseImage, tx, ty);

        g.setOpacity (1.0f);
    }
}

// The glow and everything of the backdrop above it.
void paintBackdropOverBase (juce::Graphics& g, const EditorLayout& layout, float depth, float girth, float scope)
{
    if (layout.contentArea.isEmpty())
        return;

    const float d = juce::jlimit (0.0f, 1.0f, depth);
    const float gi = juce::jlimit (0.0f, 1.0f, girth);
    const float lv = juce::jlimit (0.0f, 1.0f, scope);

    const auto accent = palette::gold.interpolatedWith (palette::lightGold,
                                                     juce::jlimit (0.0f, 1.0f, (gi + d) * 0.5f) * 0.45f);

    if (layout.xyPadArea.getWidth() > 0 && layout.xyPadArea.getHeight() > 0)
    {
        const auto pad = layout.xyPadArea.toFloat();
        const float cx = pad.getX() + pad.getWidth() * 0.5f;
        const float cy = pad.getY() + pad.getHeight() * 0.5f;
        const float radius = (gi * 0.2f + 0.65f) * juce::jmax (pad.getWidth(), pad.getHeight());

        g.setGradientFill (juce::ColourGradient (glowColourFor (lv), cx, cy,
                                                 palette::transparent, cx, cy + radius, true));
        g.fillEllipse (cx - radius, cy - 0.85f * radius, 2.0f * radius, 1.7f * radius);

        const float r2 = 0.55f * radius;
        g.setGradientFill (juce::ColourGradient (accent.withAlpha (d * 0.08f + 0.1f), cx, cy,
                                                 palette::transparent, cx, cy + r2, true));
        g.fillEllipse (cx - r2, cy - r2, 2.0f * r2, 2.0f * r2);
    }

    const auto panelFill = palette::panelShade.withAlpha (0.88f);

    if (layout.headerArea.getWidth() > 0 && layout.headerArea.getHeight() > 0)
        drawPanel (g, layout.headerArea.toFloat(), palette::paleGold, panelFill);

    drawPanel (g, layout.topPanelArea.toFloat(), palette::gold, panelFill);
    drawPanel (g, layout.middlePanelArea.toFloat(), palette::bronze, panelFill);
    drawPanel (g, layout.bottomPanelArea.toFloat(), palette::paleGold, panelFill);

    if (layout.footerArea.getWidth() > 0 && layout.footerArea.getHeight() > 0)
    {
        g.setColour (juce::Colour (0xff6a6560));
        g.setFont (makeFont (FontOptions().withHeight (10.0f)));
        g.drawText ("THE TALVEX // HARMONIC SCAFFOLD SYNTH", layout.footerArea, juce::Justification::centredRight, true);
    }
}

int roundFloat (float v)
{
    return static_cast<int> (std::lround (v));
}
} // namespace

//==============================================================================
// The sixteen knobs, in the order in which they are set up and added.
using E = TalvexAudioProcessorEditor;

const E::KnobRow E::knobRows[16] = {
    { &E::harmonySlider, &E::harmonyLabel, &E::harmonyAttachment, "HARMONY", "harmony", nullptr, true, KnobReadoutKind::Decimal3, "", -1 },
    { &E::cutoffSlider, &E::cutoffLabel, &E::cutoffAttachment, "FILTER CUTOFF", "cutoff", nullptr, true, KnobReadoutKind::Frequency, " Hz", 0 },
    { &E::resonanceSlider, &E::resonanceLabel, &E::resonanceAttachment, "RESONANCE", "res", nullptr, true, KnobReadoutKind::Decimal2, "", 1 },
    { &E::gainSlider, &E::gainLabel, &E::gainAttachment, "MASTER GAIN", "gain", nullptr, true, KnobReadoutKind::Decimal3, "", -1 },
    { &E::glideSlider, &E::glideLabel, &E::glideAttachment, "GLIDE", "glideTime", nullptr, true, KnobReadoutKind::Time, "", -1 },
    { &E::inversionSlider, &E::inversionLabel, &E::inversionAttachment, "INVERSION", "inversion", nullptr, false, KnobReadoutKind::Decimal2, "", -1 },
    { &E::tiltSlider, &E::tiltLabel, &E::tiltAttachment, "HARMONIC TILT", "tilt", nullptr, true, KnobReadoutKind::Signed3, "", -1 },
    { &E::kbTrackSlider, &E::kbTrackLabel, &E::kbTrackAttachment, "KB TRACK", "kbTrack", nullptr, true, KnobReadoutKind::Decimal2, "", 2 },
    { &E::hpCutoffSlider, &E::hpCutoffLabel, &E::hpCutoffAttachment, "HP CUTOFF", "hpCutoff", nullptr, true, KnobReadoutKind::Frequency, " Hz", 3 },
    { &E::overloadSlider, &E::overloadLabel, &E::overloadAttachment, "OVERLOAD", "filterOverload", nullptr, true, KnobReadoutKind::Decimal2, "", -1 },
    { &E::envWarpSlider, &E::envWarpLabel, &E::envWarpAttachment, "ENV WARP", "envWarp", nullptr, true, KnobReadoutKind::Signed2, "", 5 },
    { &E::egrAmountSlider, &E::egrAmountLabel, &E::egrAmountAttachment, "EGR AMOUNT", "egrAmount", nullptr, true, KnobReadoutKind::Signed2, "", 4 },
    { &E::attackSlider, &E::attackLabel, &E::attackAttachment, "ATTACK", "attack", "filterAttack", true, KnobReadoutKind::Time, "", -1 },
    { &E::decaySlider, &E::decayLabel, &E::decayAttachment, "DECAY", "decay", "filterDecay", true, KnobReadoutKind::Time, "", -1 },
    { &E::sustainSlider, &E::sustainLabel, &E::sustainAttachment, "SUSTAIN", "sustain", "filterSustain", true, KnobReadoutKind::Decimal3, "", -1 },
    { &E::releaseSlider, &E::releaseLabel, &E::releaseAttachment, "RELEASE", "release", "filterRelease", true, KnobReadoutKind::Time, "", -1 },
};

TalvexAudioProcessorEditor::TalvexAudioProcessorEditor (TalvexAudioProcessor& owner)
    : juce::AudioProcessorEditor (owner),
      processorRef (owner),
      xyExplorer (owner)
{
    emblemLogo = std::make_unique<EmbeddedImageLogo>();
    brandLogo = std::make_unique<OrvantaBrandLogo>();

    setSize (750, 703);
    setResizeLimits (750, 703, 750, 703);

    addAndMakeVisible (xyExplorer);

    volumePageButton.setButtonText ("[ VOLUME ]");
    filterPageButton.setButtonText ("[ FILTER ]");
    addAndMakeVisible (volumePageButton);
    addAndMakeVisible (filterPageButton);
    addAndMakeVisible (*emblemLogo);
    addAndMakeVisible (*brandLogo);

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

    auto& apvts = processorRef.apvts;

    if (auto* depth = apvts.getParameter ("depth"))
        if (auto* girth = apvts.getParameter ("girth"))
            xyExplorer.setParameters (*depth, *girth);

    // Handlers come after the attachments so that attaching runs neither of them.
    harmonyAttachment = std::make_unique<SliderAttachment> (apvts, "harmony", harmonySlider);
    harmonyQuantizeAttachment = std::make_unique<ButtonAttachment> (apvts, "harmonyQuantize", snapButton);

    if (auto* harmony = apvts.getParameter ("harmony"))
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

        // Any other change (host, preset, state) is snapped once the call that made it
        // has returned: a host drops a write made inside its own call.
        harmonySnapAttachment = std::make_unique<juce::ParameterAttachment> (
            *harmony,
            [this] (float)
            {
                if (! isSnappingHarmony && snapButton.getToggleState())
                    triggerAsyncUpdate();
            },
            nullptr);
    }

    snapButton.onClick = [this]
    {
        if (snapButton.getToggleState())
            triggerAsyncUpdate();
    };

    // A host may have left harmony between steps while no editor was open.
    if (snapButton.getToggleState())
        snapHarmonyValue();

    // The inversion lines follow every change, the first attachment's included.
    inversionSlider.setRange (0.0, 5.0, 1.0);
    inversionSlider.onValueChange = [this] { updateInversionLabels(); };

    for (const auto& row : knobRows)
        if (row.filterPageId == nullptr && this->*row.attachment == nullptr)
            this->*row.attachment = std::make_unique<SliderAttachment> (apvts, row.parameterId, this->*row.knob);

    selectVolumePage();
    updateInversionLabels();

    prevPresetButton.setButtonText ("<");
    nextPresetButton.setButtonText (">");
    savePresetButton.setButtonText ("SAVE");
    presetFolderButton.setButtonText ("...");
    presetNameLabel.setJustificationType (juce::Justification::centred);
    presetNameLabel.setInterceptsMouseClicks (false, false);
    presetNameLabel.setColour (juce::Label::textColourId, palette::paleGold);
    addAndMakeVisible (prevPresetButton);
    addAndMakeVisible (nextPresetButton);
    addAndMakeVisible (savePresetButton);
    addAndMakeVisible (presetFolderButton);
    addAndMakeVisible (presetNameLabel);

    prevPresetButton.onClick = [this]
    {
        processorRef.presetManager.loadPreviousPreset();
        refreshPresetControls();
    };
    nextPresetButton.onClick = [this]
    {
        processorRef.presetManager.loadNextPreset();
        refreshPresetControls();
    };
    savePresetButton.onClick = [this] { promptSavePreset(); };
    presetFolderButton.onClick = [this] { promptSetPresetFolder(); };

    refreshKnobReadouts();

    refreshPresetControls();
    computeLayout();
    backgroundCache.rebuildBackgroundCache (getWidth(), 703);

    // Keys belong to the host: no control takes the focus, so Return or space after
    // a click acts on nothing here.
    for (auto* child : getChildren())
    {
        child->setWantsKeyboardFocus (false);
        child->setMouseClickGrabsKeyboardFocus (false);
    }

    frameCache = new FrameCache (*this);
    setCachedComponentImage (frameCache);

    startTimerHz (60);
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

void TalvexAudioProcessorEditor::timerCallback()
{
    // A host may restore a state, and with it a preset name, while the window is open.
    if (presetNameLabel.getText() != processorRef.presetManager.currentPresetName)
        refreshPresetControls();

    repaint();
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
    paintBackdropAt (g, xyExplorer.scopeLevel);
}

void TalvexAudioProcessorEditor::paintBackdropAt (juce::Graphics& g, float scope)
{
    paintBackdropBase (g);
    paintBackdropOverBase (g, scope);
}

void TalvexAudioProcessorEditor::paintBackdropBase (juce::Graphics& g)
{
    ::paintBackdropBase (backgroundCache, g, layout, rawParameterValue ("depth"));
}

void TalvexAudioProcessorEditor::paintBackdropOverBase (juce::Graphics& g, float scope)
{
    ::paintBackdropOverBase (g, layout, rawParameterValue ("depth"), rawParameterValue ("girth"), scope);
}

float TalvexAudioProcessorEditor::rawParameterValue (const char* id) const
{
    if (auto* value = processorRef.apvts.getRawParameterValue (id))
        return value->load();

    return 0.5f;
}

juce::Colour TalvexAudioProcessorEditor::glowColour (float scope)
{
    return glowColourFor (scope);
}

void TalvexAudioProcessorEditor::visibilityChanged()
{
    // Changes made while hidden never reached the frame cache.
    if (frameCache != nullptr)
        frameCache->invalidateEverything();
}

void TalvexAudioProcessorEditor::computeLayout()
{
    const int w = getWidth();
    const int h = getHeight();

    layout.contentArea = { 0, 0, w, h };

    auto r = getLocalBounds();
    r.removeFromTop (8);
    const auto headerStrip = r.removeFromTop (48);
    layout.headerArea = { 10, headerStrip.getY(), w - 20, headerStrip.getHeight() };
    r.removeFromTop (8);
    layout.bodyArea = r;

    const int y0 = layout.bodyArea.getY();
    layout.topPanelArea = { 10, y0, w - 20, 304 };
    layout.middlePanelArea = { 10, y0 + 312, w - 20, 128 };
    layout.footerArea = { 10, layout.bodyArea.getBottom() - 26, w - 20, 18 };
    layout.bottomPanelArea = { 10, y0 + 448, w - 20, juce::jmax (161, layout.footerArea.getY() - 4 - (y0 + 448)) };
    layout.xyPadArea = { (w - 292) / 2 + 4, y0 + 8, 284, 284 };
}

void TalvexAudioProcessorEditor::resized()
{
    computeLayout();
    layoutTopPanel();
    bringControlsToFront();
    layoutMiddleRow();
    layoutBottomPanel();

    // Then the logos and the preset row, each when present.
    juce::Component* last[] = { emblemLogo.get(), brandLogo.get(), &prevPresetButton, &nextPresetButton,
                                &savePresetButton, &presetFolderButton, &presetNameLabel };

    for (auto* c : last)
        if (c != nullptr)
            c->toFront (false);

    layoutHeader();
    refreshPresetControls();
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

    if (emblemLogo != nullptr)
    {
        emblemLogo->setBounds (panelX + 12 + (108 - logoW) / 2, ly, logoW, logoH);
        emblemLogo->setVisible (true);
    }

    if (brandLogo != nullptr)
    {
        brandLogo->setBounds (panelX + panelW - 120, ly, 108, logoH);
        brandLogo->setVisible (true);
    }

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

// The preset row: "<" and ">" flank the centre column, SAVE and "..." at the right.
void TalvexAudioProcessorEditor::layoutHeader()
{
    const int b = (getWidth() - 292) / 2;
    const auto header = layout.headerArea;
    const juce::Rectangle<int> inner (header.getX() + 8, header.getY() + 4,
                                      juce::jmax (header.getWidth() - 16, 0), juce::jmax (header.getHeight() - 8, 0));
    const int by = inner.getY() + (inner.getHeight() - 22) / 2;

    auto rightPart = inner.withLeft (inner.getRight() - juce::jmin (90, inner.getWidth()));
    const auto folderArea = rightPart.removeFromRight (30);
    presetFolderButton.setBounds (folderArea.getX(), by, folderArea.getWidth(), 22);
    rightPart.removeFromRight (8);
    const auto saveArea = rightPart.removeFromRight (52);
    savePresetButton.setBounds (saveArea.getX(), by, saveArea.getWidth(), 22);

    prevPresetButton.setBounds (b, by, 26, 22);
    nextPresetButton.setBounds (b + 266, by, 26, 22);

    const int labelX = prevPresetButton.getRight() + 4;
    presetNameLabel.setBounds (labelX, header.getY() + 4, juce::jmax (nextPresetButton.getX() - 4 - labelX, 0),
                               juce::jmax (header.getHeight() - 8, 0));
}

void TalvexAudioProcessorEditor::bringControlsToFront()
{
    juce::Component* order[] = { &harmonySlider, &harmonyLabel, &snapButton, &inversionSlider, &inversionLabel,
                                 &inversionNameLabel, &inversionOrderLabel, &tiltSlider, &tiltLabel,
                                 &cutoffSlider, &cutoffLabel, &resonanceSlider, &resonanceLabel,
                                 &glideSlider, &glideLabel, &overloadSlider, &overloadLabel,
                                 &gainSlider, &gainLabel, &volumePageButton, &filterPageButton,
                                 emblemLogo.get(), brandLogo.get(),
                                 &attackSlider, &attackLabel, &decaySlider, &decayLabel,
                                 &sustainSlider, &sustainLabel, &releaseSlider, &releaseLabel };

    for (auto* component : order)
        if (component != nullptr)
            component->toFront (false);
}

//==============================================================================
void TalvexAudioProcessorEditor::refreshPresetControls()
{
    auto& presets = processorRef.presetManager;
    presets.refreshPresetList();

    const bool enabled = ! presets.presetNames.isEmpty();
    prevPresetButton.setEnabled (enabled);
    nextPresetButton.setEnabled (enabled);

    const int h = presetNameLabel.getHeight();
    const float fontHeight = h <= 0 ? 15.0f : juce::jmax (static_cast<float> (h) * 0.46f, 13.0f);
    presetNameLabel.setFont (makeFont (FontOptions().withHeight (fontHeight).withStyle ("Bold")));
    presetNameLabel.setText (presets.currentPresetName, juce::dontSendNotification);
}

juce::File TalvexAudioProcessorEditor::saveDialogStartFile() const
{
    // A host's state may hold any name: the dialog starts on the file that saving
    // that name would write, always inside the preset folder.
    const auto& presets = processorRef.presetManager;
    auto fileName = presets.presetFileNameFor (presets.currentPresetName);

    if (fileName.isEmpty())
        fileName = presets.presetFileNameFor ("Init");

    return presets.presetFolder.getChildFile (fileName);
}

void TalvexAudioProcessorEditor::promptSavePreset()
{
    const auto start = saveDialogStartFile();

    saveChooser = std::make_unique<juce::FileChooser> ("Save The Talvex Preset", start, "*.talvex", true, false, nullptr);
    saveChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting,
                              [this] (const juce::FileChooser& chooser)
                              {
                                  savePresetFromDialogResult (chooser.getResult());
                                  saveChooser.reset();
                              });
}

void TalvexAudioProcessorEditor::savePresetFromDialogResult (const juce::File& result)
{
    if (result == juce::File())
        return;

    // Only the name is taken: the preset always goes into the preset folder. Only the
    // preset extension is dropped; any other full stop belongs to the name.
    auto name = result.getFileName();

    if (name.endsWithIgnoreCase (".talvex"))
        name = name.dropLastCharacters (7);

    // The dialog warned about the file it showed; a preset of that name in the
    // preset folder is another file, and replacing it needs its own answer.
    auto& presets = processorRef.presetManager;
    const auto fileName = presets.presetFileNameFor (name);
    const auto target = presets.presetFolder.getChildFile (fileName);

    if (fileName.isEmpty() || ! target.existsAsFile() || target == result)
    {
        savePresetNamed (name);
        return;
    }

    showMessageBox (juce::MessageBoxOptions()
                        .withIconType (juce::MessageBoxIconType::QuestionIcon)
                        .withTitle ("Replace Preset")
                        .withMessage ("The preset \"" + target.getFileNameWithoutExtension()
                                      + "\" already exists in the preset folder. Replace it?")
                        .withButton ("Replace")
                        .withButton ("Cancel")
                        .withAssociatedComponent (this),
                    [safeThis = juce::Component::SafePointer<TalvexAudioProcessorEditor> (this), name] (int button)
                    {
                        if (safeThis != nullptr && button == 1)
                            safeThis->savePresetNamed (name);
                    });
}

void TalvexAudioProcessorEditor::savePresetNamed (const juce::String& name)
{
    auto& presets = processorRef.presetManager;

    if (! presets.savePresetWithName (name))
    {
        const auto fileName = presets.presetFileNameFor (name);
        const auto shown = fileName.isEmpty() ? name : presets.presetFolder.getChildFile (fileName).getFileNameWithoutExtension();

        showMessageBox (juce::MessageBoxOptions()
                            .withIconType (juce::MessageBoxIconType::WarningIcon)
                            .withTitle ("Preset Not Saved")
                            .withMessage ("The preset \"" + shown + "\" could not be written.")
                            .withButton ("OK")
                            .withAssociatedComponent (this),
                        nullptr);
    }

    refreshPresetControls();
}

void TalvexAudioProcessorEditor::promptSetPresetFolder()
{
    folderChooser = std::make_unique<juce::FileChooser> ("Select Preset Folder", processorRef.presetManager.presetFolder,
                                                         juce::String(), true, false, nullptr);
    folderChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                                [this] (const juce::FileChooser& chooser)
                                {
                                    setPresetFolderFromDialogResult (chooser.getResult());
                                    folderChooser.reset();
                                });
}

void TalvexAudioProcessorEditor::setPresetFolderFromDialogResult (const juce::File& result)
{
    if (result != juce::File())
    {
        processorRef.presetManager.setPresetFolder (result);
        refreshPresetControls();
    }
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
            this->*row.attachment = std::make_unique<SliderAttachment> (
                processorRef.apvts, volumePage ? row.parameterId : row.filterPageId, this->*row.knob);

    refreshKnobReadouts();
}

void TalvexAudioProcessorEditor::snapHarmonyValue()
{
    auto* p = processorRef.apvts.getParameter ("harmony");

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
    const int i = juce::jlimit (0, 5, juce::roundToInt (inversionSlider.getValue()));
    inversionNameLabel.setText (inversionLabelTexts[i].name, juce::dontSendNotification);
    inversionOrderLabel.setText (inversionLabelTexts[i].order, juce::dontSendNotification);
}

/*
 * Paints the editor background in two passes over a BackgroundCache and an EditorLayout held by
 * reference, so the backdrop must not outlive either. paintBase lays the dark fill, a gold corner
 * gradient, the cached image and tiled noise over the content area. paintOverBase adds a glow
 * behind the XY pad, the framed panels and the footer caption. Both read "depth" and "girth" live
 * through atomic pointers taken at construction. glowBounds gives the rectangle the glow ellipse
 * fills for a girth value.
 */
#include "editor/EditorBackdrop.h"
#include "editor/Palette.h"

#include "core/JuceCompat.h"

namespace
{
using talvex::compat::FontOptions;
using talvex::compat::makeFont;

// The panel is inset by 2. A 4-wide accent bar runs down the left edge, stopping 6 short of top
// and bottom. The body outline is drawn twice, to the right of the bar. On a panel narrower than
// 4, the bar takes the whole width and rest is left with none; on one shorter than 12, the bar
// height clamps to 0.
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

// A parameter the layout always holds; read as the audio thread last left it.
float valueOf (const std::atomic<float>* value) noexcept
{
    // A parameter ID the state lacks gives a null pointer, and the midpoint 0.5 is painted
    // instead.
    return value != nullptr ? value->load() : 0.5f;
}
} // namespace

EditorBackdrop::EditorBackdrop (const BackgroundCache& c, const EditorLayout& l, juce::AudioProcessorValueTreeState& state)
    : cache (c),
      layout (l),
      depthValue (state.getRawParameterValue ("depth")),
      girthValue (state.getRawParameterValue ("girth"))
{
}

EditorBackdrop::~EditorBackdrop() = default;

float EditorBackdrop::depth() const noexcept { return valueOf (depthValue); }
float EditorBackdrop::girth() const noexcept { return valueOf (girthValue); }

juce::Colour EditorBackdrop::glowColour (float scopeLevel)
{
    // Scope level 0 gives alpha 0.06, and level 1 or above gives 0.28.
    return palette::gold.withAlpha (juce::jlimit (0.0f, 1.0f, scopeLevel) * 0.22f + 0.06f);
}

EditorBackdrop::Glow EditorBackdrop::glowAt (float girthLevel) const noexcept
{
    const auto pad = layout.xyPadArea.toFloat();
    const float gi = juce::jlimit (0.0f, 1.0f, girthLevel);

    Glow glow;
    glow.centre = { pad.getX() + pad.getWidth() * 0.5f, pad.getY() + pad.getHeight() * 0.5f };
    // The radius grows from 0.65 to 0.85 of the pad's longer side as girth goes from 0 to 1. A 300
    // by 200 pad at girth 0.5 gives 0.75 * 300 = 225.
    glow.radius = (gi * 0.2f + 0.65f) * juce::jmax (pad.getWidth(), pad.getHeight());
    return glow;
}

juce::Rectangle<float> EditorBackdrop::Glow::ellipse() const noexcept
{
    // The ellipse is 2 radii wide and 1.7 radii tall, centred on the pad.
    return { centre.x - radius, centre.y - 0.85f * radius, 2.0f * radius, 1.7f * radius };
}

juce::Rectangle<int> EditorBackdrop::glowBounds (float girthLevel) const
{
    // It is rounded outward and given one more pixel so a repaint of it also covers the
    // antialiased rim.
    return glowAt (girthLevel).ellipse().getSmallestIntegerContainer().expanded (1);
}

void EditorBackdrop::paintBase (juce::Graphics& g) const
{
    g.fillAll (palette::nearBlack);

    const auto content = layout.contentArea.toFloat();
    const float x = content.getX(), y = content.getY(), w = content.getWidth(), h = content.getHeight();

    // With an empty content area only the near-black fill is drawn.
    if (w <= 0.0f || h <= 0.0f)
        return;

    const float d = juce::jlimit (0.0f, 1.0f, depth());

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff0a0908), x, y, juce::Colour (0xff100e0c), x, y + h, false));
    g.fillRect (content);

    // The gold fades from the bottom-left corner toward the centre, with alpha 0.07 at depth 0 and
    // 0.12 at depth 1.
    g.setGradientFill (juce::ColourGradient (palette::gold.withAlpha (d * 0.05f + 0.07f), x, y + h,
                                             palette::transparent, x + w * 0.5f, y + h * 0.5f, false));
    g.fillRect (content);

    // The image is drawn unscaled at the content area's corner, so it lines up only when the cache
    // was rebuilt at the content area's size.
    if (cache.backgroundImage.isValid())
        g.drawImageAt (cache.backgroundImage, layout.contentArea.getX(), layout.contentArea.getY());

    if (cache.noiseImage.isValid())
    {
        g.setOpacity (0.38f);

        // Tiles step by 128 from the content corner, so the last row and column can reach past the
        // content edges. Opacity 0.38 multiplies the tile's own 0.02..0.09 alpha.
        for (int ty = layout.contentArea.getY(); ty < layout.contentArea.getBottom(); ty += 128)
            for (int tx = layout.contentArea.getX(); tx < layout.contentArea.getRight(); tx += 128)
                g.drawImageAt (cache.noiseImage, tx, ty);

        // Opacity is restored so later drawing is not faded.
        g.setOpacity (1.0f);
    }
}

void EditorBackdrop::paintOverBase (juce::Graphics& g, float scopeLevel) const
{
    if (layout.contentArea.isEmpty())
        return;

    const float d = juce::jlimit (0.0f, 1.0f, depth());
    const float gi = juce::jlimit (0.0f, 1.0f, girth());

    // The mean of girth and depth moves the accent up to 45 percent of the way to light gold. Both
    // at 1 gives 0.45, and both at 0 gives pure gold.
    const auto accent = palette::gold.interpolatedWith (palette::lightGold,
                                                     juce::jlimit (0.0f, 1.0f, (gi + d) * 0.5f) * 0.45f);

    if (layout.xyPadArea.getWidth() > 0 && layout.xyPadArea.getHeight() > 0)
    {
        const auto glow = glowAt (gi);
        const float cx = glow.centre.x, cy = glow.centre.y, radius = glow.radius;

        // The radial gradient fades out at one radius, but the ellipse reaches only 0.85 of that
        // above and below. Its top and bottom are therefore cut off before the fade ends.
        g.setGradientFill (juce::ColourGradient (glowColour (scopeLevel), cx, cy,
                                                 palette::transparent, cx, cy + radius, true));
        g.fillEllipse (glow.ellipse());

        // An inner circle of 0.55 radii, whose alpha rises from 0.1 to 0.18 with depth.
        const float r2 = 0.55f * radius;
        g.setGradientFill (juce::ColourGradient (accent.withAlpha (d * 0.08f + 0.1f), cx, cy,
                                                 palette::transparent, cx, cy + r2, true));
        g.fillEllipse (cx - r2, cy - r2, 2.0f * r2, 2.0f * r2);
    }

    const auto panelFill = palette::panelShade.withAlpha (0.88f);

    // Header and footer are painted only when the layout gives them area; the three main panels
    // are always drawn.
    if (layout.headerArea.getWidth() > 0 && layout.headerArea.getHeight() > 0)
        drawPanel (g, layout.headerArea.toFloat(), palette::paleGold, panelFill);

    drawPanel (g, layout.topPanelArea.toFloat(), palette::gold, panelFill);
    drawPanel (g, layout.middlePanelArea.toFloat(), palette::bronze, panelFill);
    drawPanel (g, layout.bottomPanelArea.toFloat(), palette::paleGold, panelFill);

    if (layout.footerArea.getWidth() > 0 && layout.footerArea.getHeight() > 0)
    {
        g.setColour (juce::Colour (0xff6a6560));
        g.setFont (makeFont (FontOptions().withHeight (10.0f)));
        // The caption is right-aligned and ellipsised when the footer is too narrow.
        g.drawText ("THE TALVEX // HARMONIC SCAFFOLD SYNTH", layout.footerArea, juce::Justification::centredRight, true);
    }
}

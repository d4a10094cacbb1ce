#include "editor/FrameCache.h"

#include "editor/TalvexAudioProcessorEditor.h"

#include <cstring>

namespace
{
void copyPixels (const juce::Image& source, juce::Image& dest, juce::Rectangle<int> area)
{
    area = area.getIntersection (source.getBounds()).getIntersection (dest.getBounds());

    if (area.isEmpty())
        return;

    const juce::Image::BitmapData from (source, area.getX(), area.getY(), area.getWidth(), area.getHeight());
    juce::Image::BitmapData to (dest, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < area.getHeight(); ++y)
        std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t) (area.getWidth() * to.pixelStride));
}

// Nothing the backdrop draws where the pad's opaque fill goes can show.
void excludeOpaquePad (TalvexAudioProcessorEditor& editor, XyExplorer& pad, juce::Graphics& g)
{
    if (pad.isVisible() && pad.getParentComponent() == &editor)
        g.excludeClipRegion (pad.getOpaqueArea() + pad.getPosition());
}
} // namespace

FrameCache::FrameCache (TalvexAudioProcessorEditor& e)
    : editor (e)
{
}

FrameCache::~FrameCache() = default;

FrameCache::Backdrop FrameCache::currentBackdrop (float glowLevel) const
{
    // The scope level reaches the backdrop only through the glow colour's alpha.
    Backdrop b;
    b.depth = editor.rawParameterValue ("depth");
    b.girth = editor.rawParameterValue ("girth");
    b.glowAlpha = TalvexAudioProcessorEditor::glowColour (glowLevel).getAlpha();
    return b;
}

juce::Rectangle<int> FrameCache::glowBounds (const Backdrop& b) const
{
    const auto pad = editor.layout.xyPadArea.toFloat();
    const float gi = juce::jlimit (0.0f, 1.0f, b.girth);
    const float radius = (gi * 0.2f + 0.65f) * juce::jmax (pad.getWidth(), pad.getHeight());
    const auto centre = pad.getCentre();

    return juce::Rectangle<float> (centre.x - radius, centre.y - 0.85f * radius, 2.0f * radius, 1.7f * radius)
        .getSmallestIntegerContainer()
        .expanded (1);
}

void FrameCache::paint (juce::Graphics& g)
{
    auto& pad = editor.xyExplorer;
    const float glowLevel = pad.scopeLevel;

    // One scope step whenever the pad is painted, as the pad's own paint takes.
    if (pad.isVisible() && g.clipRegionIntersects (pad.getBounds()))
        pad.advanceScope();

    const auto bounds = editor.getLocalBounds();

    // A scaled window needs pixels of its own resolution: it is painted directly.
    if (bounds.isEmpty() || g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f)
    {
        render (editor, g, glowLevel);
        return;
    }

    if (image.getBounds() != bounds)
    {
        image = juce::Image (juce::Image::RGB, bounds.getWidth(), bounds.getHeight(), false);
        scratch = juce::Image (juce::Image::RGB, bounds.getWidth(), bounds.getHeight(), false);
        invalidateEverything();
    }

    const auto backdrop = currentBackdrop (glowLevel);

    if (! (backdrop == renderedBackdrop))
    {
        // With depth and girth unchanged only the glow's brightness moved.
        if (backdrop.depth == renderedBackdrop.depth && backdrop.girth == renderedBackdrop.girth)
            dirty.add (glowBounds (backdrop));
        else
            dirty.add (bounds);

        renderedBackdrop = backdrop;
    }

    if (pad.getPicture() != renderedPad)
    {
        dirty.add (pad.getBounds());
        renderedPad = pad.getPicture();
    }

    if (! dirty.isEmpty())
    {
        renderArea (dirty.getBounds().getIntersection (bounds), glowLevel);
        dirty.clear();
    }

    g.drawImageAt (image, 0, 0);
}

void FrameCache::updateBase (float depth)
{
    if (base.getBounds() == image.getBounds() && baseDepth == depth)
        return;

    base = juce::Image (juce::Image::RGB, image.getWidth(), image.getHeight(), false);
    juce::Graphics g (base);
    editor.paintBackdropBase (g);
    baseDepth = depth;
}

void FrameCache::renderArea (juce::Rectangle<int> area, float glowLevel)
{
    if (area.isEmpty())
        return;

    updateBase (renderedBackdrop.depth);

    if (area == image.getBounds())
    {
        copyPixels (base, image, area);
        juce::Graphics g (image);
        renderOverBase (editor, g, glowLevel);
        return;
    }

    // JUCE's renderer gives the pixels along a clip's edge values that differ from
    // an unclipped paint, so the area is rendered with a margin into the scratch
    // image and only its inside is copied.
    const auto withMargin = area.expanded (2);
    copyPixels (base, scratch, withMargin);

    {
        juce::Graphics g (scratch);

        if (g.reduceClipRegion (withMargin))
            renderOverBase (editor, g, glowLevel);
    }

    copyPixels (scratch, image, area);
}

void FrameCache::render (TalvexAudioProcessorEditor& editor, juce::Graphics& g, float glowLevel)
{
    {
        juce::Graphics::ScopedSaveState state (g);
        excludeOpaquePad (editor, editor.xyExplorer, g);
        editor.paintBackdropBase (g);
    }

    renderOverBase (editor, g, glowLevel);
}

void FrameCache::renderOverBase (TalvexAudioProcessorEditor& editor, juce::Graphics& g, float glowLevel)
{
    // The steps of JUCE's own painting of a component and its children, so that the
    // pixels are the same; only the pad draws from its last scope step instead of
    // taking another. No child of the editor is opaque, so none clips the backdrop.
    const auto clipBounds = g.getClipBounds();

    {
        juce::Graphics::ScopedSaveState state (g);
        excludeOpaquePad (editor, editor.xyExplorer, g);
        editor.paintBackdropOverBase (g, glowLevel);
    }

    const auto& children = editor.getChildren();

    for (int i = 0; i < children.size(); ++i)
    {
        auto& child = *children.getUnchecked (i);

        if (! child.isVisible() || ! clipBounds.intersects (child.getBounds()))
            continue;

        juce::Graphics::ScopedSaveState state (g);

        if (! g.reduceClipRegion (child.getBounds()))
            continue;

        bool nothingClipped = true;

        for (int j = i + 1; j < children.size(); ++j)
        {
            auto& sibling = *children.getUnchecked (j);

            if (sibling.isOpaque() && sibling.isVisible())
            {
                nothingClipped = false;
                g.excludeClipRegion (sibling.getBounds());
            }
        }

        if (! nothingClipped && g.isClipEmpty())
            continue;

        g.setOrigin (child.getPosition());

        if (&child == &editor.xyExplorer)
        {
            juce::Graphics::ScopedSaveState padState (g);
            editor.xyExplorer.paintPad (g);
        }
        else
        {
            child.paintEntireComponent (g, false);
        }
    }
}

bool FrameCache::invalidateAll()
{
    // The editor's own 60 Hz repaint: only the backdrop can have changed, and each
    // frame compares it.
    return true;
}

bool FrameCache::invalidate (const juce::Rectangle<int>& area)
{
    // The pad repaints itself every frame; each frame compares its picture instead.
    if (area != editor.xyExplorer.getBounds())
        dirty.add (area);

    return true;
}

void FrameCache::releaseResources()
{
    image = {};
    scratch = {};
    base = {};
}

void FrameCache::invalidateEverything()
{
    dirty.clear();
    dirty.add (editor.getLocalBounds());
}

#include "editor/FrameCache.h"

#include "editor/TalvexAudioProcessorEditor.h"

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
        changed = true;
    }

    const auto backdrop = currentBackdrop (glowLevel);

    if (! (backdrop == renderedBackdrop) || pad.getPicture() != renderedPad)
    {
        renderedBackdrop = backdrop;
        renderedPad = pad.getPicture();
        changed = true;
    }

    if (changed)
    {
        juce::Graphics imageGraphics (image);
        render (editor, imageGraphics, glowLevel);
        changed = false;
    }

    g.drawImageAt (image, 0, 0);
}

void FrameCache::render (TalvexAudioProcessorEditor& editor, juce::Graphics& g, float glowLevel)
{
    // The steps of JUCE's own painting of a component and its children, so that the
    // pixels are the same; only the pad draws from its last scope step instead of
    // taking another. No child of the editor is opaque, so none clips the backdrop.
    const auto clipBounds = g.getClipBounds();

    {
        juce::Graphics::ScopedSaveState state (g);
        editor.paintBackdropAt (g, glowLevel);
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
        changed = true;

    return true;
}

void FrameCache::releaseResources()
{
    image = {};
}

void FrameCache::invalidateEverything()
{
    changed = true;
}

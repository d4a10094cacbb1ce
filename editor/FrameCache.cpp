#include "editor/FrameCache.h"

#include <cstring>

namespace
{
// Software images, which the renderer draws straight into: the cache copies their
// pixels between renders and in the middle of one.
juce::Image makeImage (int width, int height)
{
    return juce::Image (juce::Image::RGB, width, height, false, juce::SoftwareImageType());
}

// The pixels of source from the given corner into the area of dest; both must lie
// inside their images.
void copyPixels (const juce::Image& source, juce::Point<int> from, juce::Image& dest, juce::Rectangle<int> area)
{
    if (area.isEmpty())
        return;

    const juce::Image::BitmapData src (source, from.x, from.y, area.getWidth(), area.getHeight());
    juce::Image::BitmapData dst (dest, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                 juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < area.getHeight(); ++y)
        std::memcpy (dst.getLinePointer (y), src.getLinePointer (y), (size_t) (area.getWidth() * dst.pixelStride));
}

// Between two images of the same size, at the same place.
void copyPixels (const juce::Image& source, juce::Image& dest, juce::Rectangle<int> area)
{
    area = area.getIntersection (source.getBounds()).getIntersection (dest.getBounds());
    copyPixels (source, area.getPosition(), dest, area);
}

// Nothing the backdrop draws where the pad's opaque fill goes can show.
void excludeOpaquePad (juce::Component& editor, XyExplorer& pad, juce::Graphics& g)
{
    if (pad.isVisible() && pad.getParentComponent() == &editor)
        g.excludeClipRegion (pad.getOpaqueArea() + pad.getPosition());
}
} // namespace

FrameCache::FrameCache (juce::Component& e, XyExplorer& p, const EditorBackdrop& b)
    : editor (e),
      pad (p),
      backdrop (b)
{
}

FrameCache::~FrameCache() = default;

FrameCache::Backdrop FrameCache::currentBackdrop (float glowLevel) const
{
    // The scope level reaches the backdrop only through the glow colour's alpha.
    Backdrop b;
    b.depth = backdrop.depth();
    b.girth = backdrop.girth();
    b.glowAlpha = EditorBackdrop::glowColour (glowLevel).getAlpha();
    return b;
}

juce::Rectangle<int> FrameCache::changedBackdropArea() const
{
    const auto now = currentBackdrop (pad.glowLevel);

    if (now == renderedBackdrop)
        return {};

    // With depth and girth unchanged only the glow's brightness moved.
    if (now.depth == renderedBackdrop.depth && now.girth == renderedBackdrop.girth)
        return backdrop.glowBounds (now.girth).getIntersection (editor.getLocalBounds());

    return editor.getLocalBounds();
}

juce::Rectangle<int> FrameCache::padZone() const
{
    // The pad with a margin, as a frame that changes only the pad renders it.
    return pad.getBounds().expanded (2).getIntersection (editor.getLocalBounds());
}

void FrameCache::paint (juce::Graphics& g)
{
    const float glowLevel = pad.glowLevel;
    const auto bounds = editor.getLocalBounds();

    // A scaled window (a high-density display) is kept at its own resolution:
    // the images hold physical pixels.
    const float pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (bounds.isEmpty() || ! (pixelScale > 0.0f && pixelScale <= 8.0f))
    {
        render (g, glowLevel);
        return;
    }

    const auto imageBounds = physicalArea (bounds, pixelScale);
    if (image.getBounds() != imageBounds || pixelScale != scale)
    {
        image = makeImage (imageBounds.getWidth(), imageBounds.getHeight());
        scratch = makeImage (imageBounds.getWidth(), imageBounds.getHeight());
        scale = pixelScale;
        invalidateEverything();
    }

    dirty.add (changedBackdropArea());
    renderedBackdrop = currentBackdrop (glowLevel);

    const bool padChanged = pad.getPicture() != renderedPad;

    if (padChanged)
        renderedPad = pad.getPicture();

    const auto zone = padZone();

    if (dirty.isEmpty() && padChanged && pad.isVisible() && ! zone.isEmpty() && underPadArea == zone)
    {
        renderPadOverUnderlay();
    }
    else if (! dirty.isEmpty() || padChanged)
    {
        auto area = dirty.getBounds();

        if (padChanged)
            area = area.getUnion (pad.getBounds());

        // What lies under the pad is kept whenever it is rendered again.
        if (area.intersects (zone))
            area = area.getUnion (zone);

        area = area.getIntersection (bounds);

        if (scale == 1.0f)
            renderArea (area, glowLevel);
        else
            renderScaledArea (area, glowLevel);
    }

    dirty.clear();

    if (scale == 1.0f)
        g.drawImageAt (image, 0, 0);
    else
        g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale));
}

juce::Rectangle<int> FrameCache::physicalArea (juce::Rectangle<int> area, float pixelScale)
{
    return pixelScale == 1.0f ? area : (area.toFloat() * pixelScale).getSmallestIntegerContainer();
}

void FrameCache::renderScaledArea (juce::Rectangle<int> area, float glowLevel)
{
    if (area.isEmpty())
        return;

    const bool whole = area == editor.getLocalBounds();
    {
        juce::Graphics g (whole ? image : scratch);
        g.addTransform (juce::AffineTransform::scale (scale));

        // With a margin, as for the unscaled window: only its inside is copied.
        if (whole || g.reduceClipRegion (area.expanded (2)))
        {
            {
                juce::Graphics::ScopedSaveState state (g);
                excludeOpaquePad (editor, pad, g);
                backdrop.paintBase (g);
            }

            renderOverBaseKeepingUnderlay (g, whole ? image : scratch, glowLevel);
        }
    }

    if (! whole)
        copyPixels (scratch, image, physicalArea (area, scale));
}

void FrameCache::updateBase (float depth)
{
    if (base.getBounds() == image.getBounds() && baseDepth == depth)
        return;

    base = makeImage (image.getWidth(), image.getHeight());
    juce::Graphics g (base);
    backdrop.paintBase (g);
    baseDepth = depth;
}

void FrameCache::renderArea (juce::Rectangle<int> area, float glowLevel)
{
    if (area.isEmpty())
        return;

    updateBase (renderedBackdrop.depth);

    // JUCE's renderer gives the pixels along a clip's edge values that differ from
    // an unclipped paint, so a part is rendered with a margin into the scratch image
    // and only its inside is copied.
    const bool whole = area == image.getBounds();
    auto& target = whole ? image : scratch;
    const auto clip = whole ? area : area.expanded (2);
    copyPixels (base, target, clip);

    {
        juce::Graphics g (target);

        if (g.reduceClipRegion (clip))
            renderOverBaseKeepingUnderlay (g, target, glowLevel);
    }

    if (! whole)
        copyPixels (scratch, image, area);
}

void FrameCache::renderOverBaseKeepingUnderlay (juce::Graphics& g, juce::Image& target, float glowLevel)
{
    const auto clipBounds = g.getClipBounds();
    const auto zone = padZone();
    const int padIndex = editor.getIndexOfChildComponent (&pad);

    // The pixels under the pad's scope can be kept only where they come out exact.
    if (padIndex < 0 || ! pad.isVisible() || zone.isEmpty()
        || ! (clipBounds == editor.getLocalBounds() || clipBounds.contains (zone.expanded (2))))
    {
        renderOverBase (g, glowLevel);
        return;
    }

    paintBackdropOverBase (g, glowLevel);

    // The face's opaque inside is the same whatever lies beneath: the last underlay
    // of the pad in the same place already holds it (at the window's own
    // resolution, where the inside covers whole pixels).
    const auto inside = (pad.getOpaqueArea() + pad.getPosition()).getIntersection (zone);
    const bool keepInside = scale == 1.0f && underPadArea == zone && ! inside.isEmpty();

    paintChildren (g, clipBounds, 0, padIndex + 1, keepInside ? PadLayer::faceEdge : PadLayer::face);

    if (keepInside)
        copyPixels (underPad, inside.getPosition() - zone.getPosition(), target, inside);

    // The physical pixels that cover the zone; scaled, a render's clip lies at
    // least 2 logical pixels outside them, so they are exact.
    const auto pixels = physicalArea (zone, scale);

    if (underPad.getWidth() != pixels.getWidth() || underPad.getHeight() != pixels.getHeight())
        underPad = makeImage (pixels.getWidth(), pixels.getHeight());

    copyPixels (target, pixels.getPosition(), underPad, underPad.getBounds());
    underPadArea = zone;

    paintChildren (g, clipBounds, padIndex, editor.getNumChildComponents(), PadLayer::overFace);
}

void FrameCache::renderPadOverUnderlay()
{
    // Only the pad changed: what lies under its scope is as the last render left it.
    // Scaled, the pad's physical pixels lie at least 3 inside the zone's, where its
    // clip covers them whole.
    const auto zone = underPadArea;
    copyPixels (underPad, {}, scratch, physicalArea (zone, scale));

    {
        juce::Graphics g (scratch);

        if (scale != 1.0f)
            g.addTransform (juce::AffineTransform::scale (scale));

        if (g.reduceClipRegion (zone))
            paintChildren (g, zone, editor.getIndexOfChildComponent (&pad), editor.getNumChildComponents(),
                           PadLayer::overFace);
    }

    copyPixels (scratch, image, physicalArea (pad.getBounds(), scale).getIntersection (image.getBounds()));
}

void FrameCache::render (juce::Graphics& g, float glowLevel)
{
    {
        juce::Graphics::ScopedSaveState state (g);
        excludeOpaquePad (editor, pad, g);
        backdrop.paintBase (g);
    }

    renderOverBase (g, glowLevel);
}

void FrameCache::renderOverBase (juce::Graphics& g, float glowLevel)
{
    const auto clipBounds = g.getClipBounds();

    paintBackdropOverBase (g, glowLevel);

    paintChildren (g, clipBounds, 0, editor.getNumChildComponents(), PadLayer::whole);
}

void FrameCache::paintBackdropOverBase (juce::Graphics& g, float glowLevel)
{
    juce::Graphics::ScopedSaveState state (g);
    excludeOpaquePad (editor, pad, g);
    backdrop.paintOverBase (g, glowLevel);
}

void FrameCache::paintChildren (juce::Graphics& g, juce::Rectangle<int> clipBounds, int begin, int end, PadLayer padLayer)
{
    // The child loop of juce::Component::paintComponentAndChildren as JUCE 7.0.5 has
    // it, so that the pixels are the same; only the pad draws from its last scope
    // step instead of taking another. Re-check it against that loop on a JUCE
    // upgrade. No child of the editor is opaque, so none clips the backdrop; none
    // is transformed or painted unclipped, so those branches are left out.
    const auto& children = editor.getChildren();

    for (int i = begin; i < end; ++i)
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

        if (&child == &pad)
        {
            juce::Graphics::ScopedSaveState padState (g);

            if (padLayer == PadLayer::faceEdge)
                g.excludeClipRegion (pad.getOpaqueArea());

            if (padLayer != PadLayer::overFace)
                pad.paintPadFace (g);

            if (padLayer == PadLayer::whole || padLayer == PadLayer::overFace)
                pad.paintPadOverFace (g);
        }
        else
        {
            child.paintEntireComponent (g, false);
        }
    }
}

bool FrameCache::invalidateAll()
{
    // A repaint of the whole editor: of the editor's own pixels only the backdrop
    // can have changed, and each frame compares it; the children report their own.
    return true;
}

bool FrameCache::invalidate (const juce::Rectangle<int>& area)
{
    // The pad repaints itself when its picture changed; each frame compares the
    // picture and renders only what it changed.
    if (area != pad.getBounds())
        dirty.add (area);

    return true;
}

void FrameCache::releaseResources()
{
    image = {};
    scratch = {};
    base = {};
    underPad = {};
    underPadArea = {};
}

void FrameCache::invalidateEverything()
{
    underPadArea = {};
    dirty.clear();
    dirty.add (editor.getLocalBounds());
}

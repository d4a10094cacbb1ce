#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/EditorBackdrop.h"
#include "editor/XyExplorer.h"

// The editor's finished pixels, kept between frames. A frame renders again only
// the area where something changed (a control that repainted, the pad's picture,
// the glow) and copies the rest. What it renders starts from layers kept too: the
// backdrop's base, and what lies under the pad's scope. Installed as the editor's
// cached image, so it paints whenever the window paints the editor: the editor
// draws its backdrop, and its pad is one of its children.
class FrameCache : public juce::CachedComponentImage
{
public:
    FrameCache (juce::Component& editor, XyExplorer& pad, const EditorBackdrop& backdrop);
    ~FrameCache() override;

    void paint (juce::Graphics& g) override;
    bool invalidateAll() override;
    bool invalidate (const juce::Rectangle<int>& area) override;
    void releaseResources() override;

    // Everything is rendered again at the next frame.
    void invalidateEverything();

    // Where the backdrop differs from the last frame rendered: the glow's bounds
    // when only its brightness moved, everything when depth or girth moved, nothing
    // when neither did. The editor's timer repaints it.
    juce::Rectangle<int> changedBackdropArea() const;

private:
    // Paints the editor and its children straight into g, the backdrop's glow at
    // the given scope level and the pad as its last scope step left it.
    void render (juce::Graphics& g, float glowLevel);

    // The same over the backdrop's base, which g already holds.
    void renderOverBase (juce::Graphics& g, float glowLevel);

    // How much of the pad a pass over the children paints: all of it, its opaque
    // face only, the face outside its opaque area, or what the scope draws over it.
    enum class PadLayer { whole, face, faceEdge, overFace };

    void paintBackdropOverBase (juce::Graphics& g, float glowLevel);
    void paintChildren (juce::Graphics& g, juce::Rectangle<int> clipBounds, int begin, int end, PadLayer padLayer);

    struct Backdrop
    {
        float depth = -1.0f, girth = -1.0f;
        juce::uint8 glowAlpha = 0;

        bool operator== (const Backdrop& o) const noexcept
        {
            return depth == o.depth && girth == o.girth && glowAlpha == o.glowAlpha;
        }
    };

    Backdrop currentBackdrop (float glowLevel) const;
    juce::Rectangle<int> padZone() const;
    void renderArea (juce::Rectangle<int> area, float glowLevel);

    // A window scaled for a high-density display: the area rendered under the
    // scale, into the image pixels that cover it, from nothing but what lies under
    // the pad's scope, which is kept as at the window's own resolution.
    void renderScaledArea (juce::Rectangle<int> area, float glowLevel);
    static juce::Rectangle<int> physicalArea (juce::Rectangle<int> area, float pixelScale);
    void renderOverBaseKeepingUnderlay (juce::Graphics& g, juce::Image& target, float glowLevel);
    void renderPadOverUnderlay();
    void updateBase (float depth);

    juce::Component& editor;
    XyExplorer& pad;
    const EditorBackdrop& backdrop;
    juce::Image image, scratch;
    float scale = 1.0f; // physical pixels per logical pixel of image and scratch
    juce::Image base; // the backdrop's base, as renderOverBase starts from it
    float baseDepth = -1.0f;
    juce::Image underPad;               // the pad's zone up to its face, from the last render over it
    juce::Rectangle<int> underPadArea;  // where underPad belongs; empty when it is out of date
    juce::RectangleList<int> dirty;
    Backdrop renderedBackdrop;
    XyExplorer::Picture renderedPad;

    JUCE_DECLARE_NON_COPYABLE (FrameCache)
};

/*
 * Runs the XY pad: mouse positions become normalized values pushed through two ParameterLinks,
 * with a press, drag and release bracketed as one gesture; host-side changes come back through the
 * links' polls and setPosition. Each frame, advanceFrame polls the links, reads the scope ring
 * into the Picture, smooths its peak into a brightness, and repaints only when the Picture
 * compares unequal. Painting reads nothing but the Picture and the cached guides, so what is drawn
 * is exactly what the last frame stored.
 */
#include "editor/XyExplorer.h"
#include "editor/Palette.h"

#include "editor/JuceCompat.h"

#include <utility>

namespace
{
// The 4-on, 4-off dashes of a 1-pixel Graphics::drawDashedLine as one path: one fill
// instead of one per dash, with the same pixels, as no two dashes touch.
juce::Path dashedLine (juce::Line<float> line)
{
    juce::Path dashes;
    const juce::Point<double> delta ((line.getEnd() - line.getStart()).toDouble());
    const double length = delta.getDistanceFromOrigin();

    // A line shorter than a tenth of a pixel gets no dashes at all.
    if (length < 0.1)
        return dashes;

    // alpha walks the line as a fraction of its length. For a 100-pixel line each 4-pixel step is
    // 0.04, so dashes start at 0, 0.08, … 0.96: thirteen dashes.
    const double onePixel = 1.0 / length;
    bool on = true;

    // Every step advances 4 pixels, whether it is a dash or a gap; only the on steps add a
    // segment.
    for (double alpha = 0.0; alpha < 1.0; on = ! on)
    {
        const double start = alpha;
        alpha += 4.0 * onePixel;

        // jmin cuts the final dash at the line's end instead of letting it run past.
        if (on)
            dashes.addLineSegment ({ line.getStart() + (delta * start).toFloat(),
                                     line.getStart() + (delta * juce::jmin (1.0, alpha)).toFloat() },
                                   1.0f);
    }

    return dashes;
}
} // namespace

XyExplorer::XyExplorer (const ScopeRing& scopeRing)
    : scope (scopeRing)
{
    // The pad drives its own frames until an owner calls followOwnersFrames.
    startTimerHz (60);
}

XyExplorer::~XyExplorer()
{
    stopTimer();
    // Closes any open gesture while the links still exist, since members are destroyed only after
    // this body.
    endDrag();
}

void XyExplorer::setParameters (juce::RangedAudioParameter& x, juce::RangedAudioParameter& y)
{
    // Each link moves only its own axis and keeps the other axis's stored value. Calling this
    // again replaces the links that were there before.
    xAttachment = std::make_unique<ParameterLink> (x, [this] (float v) { setPosition (v, yValue); });
    yAttachment = std::make_unique<ParameterLink> (y, [this] (float v) { setPosition (xValue, v); });
    // Starts from the parameters' normalized values, so the puck matches them before any frame
    // runs.
    setPosition (x.getValue(), y.getValue());
}

void XyExplorer::setPosition (float x, float y)
{
    xValue = picture.x = x;
    yValue = picture.y = y;
    repaint();
}

void XyExplorer::detach()
{
    stopTimer();
    // The drag must end before the links are reset, or their gestures would never be closed.
    endDrag();
    xAttachment.reset();
    yAttachment.reset();
}

void XyExplorer::mouseDown (const juce::MouseEvent& event)
{
    // A gesture starts only once per press, and only when the pad leaves room for the puck to
    // travel.
    if (! dragging && ! puckTravel (getLocalBounds()).isEmpty())
    {
        dragging = true;

        for (auto* attachment : { xAttachment.get(), yAttachment.get() })
            if (attachment != nullptr)
                attachment->beginGesture();
    }

    setPositionFromMouse (event.position);
}

void XyExplorer::mouseDrag (const juce::MouseEvent& event)
{
    setPositionFromMouse (event.position);
}

void XyExplorer::mouseUp (const juce::MouseEvent&)
{
    endDrag();
}

void XyExplorer::endDrag()
{
    // endDrag can be reached from mouseUp, detach and the destructor; the flag makes every call
    // after the first do nothing.
    if (! dragging)
        return;

    dragging = false;

    for (auto* attachment : { xAttachment.get(), yAttachment.get() })
        if (attachment != nullptr)
            attachment->endGesture();
}

juce::Rectangle<float> XyExplorer::puckTravel (juce::Rectangle<int> size) noexcept
{
    // Keeps the puck's centre 21 pixels inside the bounds. For a 200-pixel pad, travel runs from
    // 21 to 179, 158 wide.
    return size.toFloat().reduced (1.0f + puckReach);
}

void XyExplorer::setPositionFromMouse (juce::Point<float> position)
{
    const auto travel = puckTravel (getLocalBounds());

    if (travel.isEmpty())
        return;

    // With that 200-pixel pad, a mouse x of 100 gives 79/158 = 0.5. Positions outside the travel
    // clamp to 0 or 1, and y is flipped so that the top gives 1.
    xValue = juce::jlimit (0.0f, 1.0f, (position.x - travel.getX()) / travel.getWidth());
    yValue = juce::jlimit (0.0f, 1.0f, 1.0f - (position.y - travel.getY()) / travel.getHeight());

    for (auto [attachment, value] : { std::pair { xAttachment.get(), xValue }, std::pair { yAttachment.get(), yValue } })
    {
        if (attachment == nullptr)
            continue;

        // A drag sends its values as part of the gesture begun in mouseDown. Outside a drag, each
        // call is a gesture of its own.
        if (dragging)
            attachment->setValueAsPartOfGesture (value);
        else
            attachment->setValueAsCompleteGesture (value);
    }

    setPosition (xValue, yValue);
}

bool XyExplorer::Picture::operator== (const Picture& other) const noexcept
{
    // Brightness reaches the pixels only through these: alphas as 8-bit values and
    // the glow's radius.
    auto alphas = [] (float b)
    {
        const auto c = palette::gold;
        return std::array<juce::uint8, 4> { c.withAlpha (b * 0.28f + 0.06f).getAlpha(),
                                             c.withAlpha (b * 0.42f + 0.14f).getAlpha(),
                                             c.withAlpha (b * 0.58f + 0.32f).getAlpha(),
                                             c.withAlpha (b * 0.18f + 0.1f).getAlpha() };
    };

    // Brightness counts only through the glow radius and four 8-bit alphas, so drift too small to
    // change a pixel causes no repaint.
    return size == other.size && x == other.x && y == other.y && trace == other.trace
           && brightness * 6.0f + 14.0f == other.brightness * 6.0f + 14.0f && alphas (brightness) == alphas (other.brightness);
}

void XyExplorer::paint (juce::Graphics& g)
{
    paintPad (g);
}

void XyExplorer::advanceScope()
{
    // The last samples, as many as the trace draws.
    scope.readLast (picture.trace.data(), (int) picture.trace.size());
    float peak = 0.0f;

    for (auto& v : picture.trace)
    {
        // The peak is taken before clamping, so brightness still sees samples beyond ±1.
        peak = juce::jmax (peak, std::abs (v));
        v = juce::jlimit (-1.0f, 1.0f, v);
    }

    // One-pole smoothing. From 0, a steady peak of 1 gives 0.18, then 0.3276. Brightness reaches 1
    // once the level passes about 0.455.
    scopeLevel = scopeLevel * 0.82f + peak * 0.18f;

    // Below 0.001 the glow follows at once, so it settles at silence rather than stopping up to
    // 0.03 above it.
    if (std::abs (scopeLevel - glowLevel) >= 0.03f || scopeLevel < 0.001f)
        glowLevel = scopeLevel;

    picture.brightness = juce::jlimit (0.0f, 1.0f, scopeLevel * 2.2f);
}

void XyExplorer::paintPad (juce::Graphics& g) const
{
    paintPadFace (g);
    paintPadOverFace (g);
}

void XyExplorer::paintPadFace (juce::Graphics& g) const
{
    const auto r = picture.size.toFloat().reduced (1.0f);

    // Opaque, so getOpaqueArea can promise it covers what lies beneath.
    g.setGradientFill (juce::ColourGradient (palette::panelShade, r.getX(), r.getY(),
                                             juce::Colour (0xff080706), r.getX(), r.getY() + r.getHeight(), false));
    g.fillRoundedRectangle (r, 6.0f);
}

void XyExplorer::paintPadOverFace (juce::Graphics& g) const
{
    const auto r = picture.size.toFloat().reduced (1.0f);
    const float midY = r.getY() + 0.5f * r.getHeight();
    const float centreX = r.getX() + 0.5f * r.getWidth();
    const float bottom = r.getY() + r.getHeight();
    const auto travel = puckTravel (picture.size);
    const float puckX = travel.getX() + picture.x * travel.getWidth();
    const float puckY = travel.getY() + (1.0f - picture.y) * travel.getHeight();

    // The step is a 256th of the width, so the last of the 256 points falls one step short of the
    // right edge.
    const float step = r.getWidth() * 0.00390625f;
    // A full-scale sample reaches 42% of the height from the middle, inside the face.
    const float amplitude = 0.42f * r.getHeight();
    float lastX = r.getX();
    juce::Path trace;

    for (int i = 0; i < 256; ++i)
    {
        const float px = r.getX() + static_cast<float> (i) * step;
        const float py = midY - picture.trace[(size_t) i] * amplitude;

        if (i == 0)
            trace.startNewSubPath (px, py);
        else
            trace.lineTo (px, py);

        lastX = px;
    }

    const float b = picture.brightness;
    const float t = juce::jlimit (0.0f, 1.0f, (picture.x + picture.y) * 0.5f);
    const auto accent = palette::gold.interpolatedWith (palette::lightGold, t * 0.45f);

    // The fill closes down to the midline, where the gradient has faded to transparent.
    juce::Path fill (trace);
    fill.lineTo (lastX, midY);
    fill.lineTo (r.getX(), midY);
    fill.closeSubPath();
    g.setGradientFill (juce::ColourGradient (accent.withAlpha (b * 0.28f + 0.06f), r.getX(), midY - amplitude,
                                             accent.withAlpha (0.0f), r.getX(), midY, false));
    g.fillPath (fill);

    // A wide, faint stroke under a narrow, brighter one makes the trace glow.
    g.setColour (accent.withAlpha (b * 0.42f + 0.14f));
    g.strokePath (trace, juce::PathStrokeType (3.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (accent.withAlpha (b * 0.58f + 0.32f));
    g.strokePath (trace, juce::PathStrokeType (1.35f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // The two guides cross: filled apart, as two dashed lines are.
    if (guidesSize != picture.size)
    {
        guides[0] = dashedLine ({ r.getX(), midY, r.getX() + r.getWidth(), midY });
        guides[1] = dashedLine ({ centreX, r.getY(), centreX, bottom });
        guidesSize = picture.size;
    }

    g.setColour (accent.withAlpha (0.35f));
    g.fillPath (guides[0]);
    g.fillPath (guides[1]);

    g.setColour (palette::outline);
    g.drawRoundedRectangle (r, 6.0f, 1.25f);

    g.setColour (accent.withAlpha (0.65f));
    // The outer ring sits 0.75 pixels outside the face; jmax keeps it from getting a negative
    // size.
    g.drawRoundedRectangle (juce::Rectangle<float> (r.getX() - 0.75f, r.getY() - 0.75f,
                                                    juce::jmax (r.getWidth() + 1.5f, 0.0f),
                                                    juce::jmax (r.getHeight() + 1.5f, 0.0f)),
                            6.75f, 0.85f);

    g.setColour (juce::Colour (0xff8a847c));
    g.setFont (talvex::compat::makeFont (talvex::compat::FontOptions().withHeight (9.0f)));
    const float th = juce::jmin (r.getHeight(), 14.0f);
    g.drawText ("HARMONIC BLOOM (X)", juce::Rectangle<float> (r.getX(), bottom - th, r.getWidth(), th),
                juce::Justification::centred, true);

    g.saveState();
    // A quarter turn against the clock, about a point near the left edge, makes this label read
    // upwards along that side.
    g.addTransform (juce::AffineTransform::rotation (-1.5707964f, r.getX() + 8.0f, midY));
    g.drawText ("SPATIAL SPREAD (Y)", juce::Rectangle<float> (r.getX() - 40.0f, midY - 50.0f, 100.0f, 100.0f),
                juce::Justification::centred, true);
    g.restoreState();

    // The radius runs from 14 to 20 pixels; 20 equals puckReach, so even at a corner the glow
    // stays on the face.
    const float glow = b * 6.0f + 14.0f;
    g.setColour (accent.withAlpha (b * 0.18f + 0.1f));
    g.fillEllipse (puckX - glow, puckY - glow, 2.0f * glow, 2.0f * glow);
    g.setColour (accent.withAlpha (0.55f));
    g.drawEllipse (puckX - 10.0f, puckY - 10.0f, 20.0f, 20.0f, 1.5f);
    g.setColour (accent);
    g.fillEllipse (puckX - 4.0f, puckY - 4.0f, 8.0f, 8.0f);
}

void XyExplorer::resized()
{
    // Storing the size in the Picture lets a resize register as a change in advanceFrame's
    // comparison.
    picture.size = getLocalBounds();
    repaint();
}

bool XyExplorer::advanceFrame()
{
    if (xAttachment != nullptr)
        xAttachment->poll();

    if (yAttachment != nullptr)
        yAttachment->poll();

    // The snapshot is taken after polling, since setPosition has already repainted for any
    // position change. The return value therefore reports only what the scope step changed.
    const auto before = picture;
    advanceScope();

    if (picture == before)
        return false;

    repaint();
    return true;
}

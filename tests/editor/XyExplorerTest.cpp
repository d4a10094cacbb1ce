#include <gtest/gtest.h>

#include "core/TalvexAudioProcessor.h"
#include "editor/XyExplorer.h"
#include "tests/editor/HostRecorder.h"
#include "tests/editor/Mouse.h"

namespace
{
struct XyExplorerFixture : ::testing::Test
{
    XyExplorerFixture()
    {
        pad.setBounds (0, 0, 284, 284);
        pad.setParameters (*processor.apvts.getParameter ("depth"), *processor.apvts.getParameter ("girth"));
    }

    float raw (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); }

    // One frame of the pad's timer: one scope step.
    void frameOnce() { pad.timerCallback(); }

    // n samples of the given values into the rings.
    void write (int n, float left, float right)
    {
        for (int i = 0; i < n; ++i)
            scope.write (&left, &right, 1);
    }

    void fillRings (float value) { write (ScopeRing::size, value, value); }

    TalvexAudioProcessor processor;
    ScopeRing scope;
    XyExplorer pad { scope };
};
} // namespace

TEST_F (XyExplorerFixture, StartsAtTheParameterValues)
{
    EXPECT_FLOAT_EQ (pad.getXValue(), 0.2f);
    EXPECT_FLOAT_EQ (pad.getYValue(), 0.0f);

    auto* girth = processor.apvts.getParameter ("girth");
    girth->setValueNotifyingHost (0.75f); // a host change moves the puck
    EXPECT_FLOAT_EQ (pad.getYValue(), 0.75f);
}

TEST_F (XyExplorerFixture, MouseWritesDepthAndGirthClamped)
{
    // The puck's centre, and with it the pointer's range, keeps 21 pixels inside
    // the pad: 242 pixels of travel.
    struct Case { float x, y, depth, girth; };
    const Case cases[] {
        { 21.0f, 21.0f, 0.0f, 1.0f },       // top-left
        { 263.0f, 263.0f, 1.0f, 0.0f },     // bottom-right
        { 0.0f, 0.0f, 0.0f, 1.0f },         // the margin clamps
        { 81.5f, 202.5f, 0.25f, 0.25f },
        { 142.0f, 142.0f, 0.5f, 0.5f },
        { -50.0f, 400.0f, 0.0f, 0.0f },     // dragged outside
        { 500.0f, -10.0f, 1.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        pad.setPositionFromMouse ({ c.x, c.y });
        EXPECT_FLOAT_EQ (pad.getXValue(), c.depth) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ (pad.getYValue(), c.girth) << c.x << "," << c.y;
        EXPECT_NEAR (raw ("depth"), c.depth, 1e-6f);
        EXPECT_NEAR (raw ("girth"), c.girth, 1e-6f);
    }
}

TEST_F (XyExplorerFixture, OneDragIsOneGesturePerParameter)
{
    HostRecorder depth (processor, "depth"), girth (processor, "girth");
    Mouse mouse;

    // Every move reaches the host, inside the one gesture.
    mouse.drag (pad, { { 81.5f, 202.5f }, { 142.0f, 142.0f }, { 21.0f, 263.0f }, { 400.0f, -9.0f } });
    EXPECT_EQ (depth.events, (Events { "begin", "set 0.2500", "set 0.5000", "set 0.0000", "set 1.0000", "end" }));
    EXPECT_EQ (girth.events, (Events { "begin", "set 0.2500", "set 0.5000", "set 0.0000", "set 1.0000", "end" }));

    // A position set outside a drag is a gesture of its own.
    depth.events.clear();
    pad.setPositionFromMouse ({ 142.0f, 142.0f });
    EXPECT_EQ (depth.events, (Events { "begin", "set 0.5000", "end" }));
}

TEST_F (XyExplorerFixture, PadThatIsDestroyedInADragEndsItsGestures)
{
    HostRecorder depth (processor, "depth");
    {
        XyExplorer other { scope };
        other.setBounds (0, 0, 284, 284);
        other.setParameters (*processor.apvts.getParameter ("depth"), *processor.apvts.getParameter ("girth"));
        Mouse mouse;
        other.mouseDown (mouse.at (other, { 100.0f, 100.0f }));
        other.mouseDrag (mouse.at (other, { 120.0f, 100.0f }));
    }
    EXPECT_EQ (depth.events, (Events { "begin", "set 0.3264", "set 0.4091", "end" }));
}

TEST_F (XyExplorerFixture, PuckIsWholeAtEveryCorner)
{
    // Painted without the pad's clip, nothing may land beyond its edge (the rim's
    // anti-aliasing reaches a pixel out); the puck's glow is widest at full brightness.
    fillRings (1.0f);
    pad.scopeLevel = 1.0f;
    constexpr int margin = 40;

    for (const auto corner : { juce::Point<float> { 0.0f, 0.0f }, { 284.0f, 0.0f }, { 0.0f, 284.0f }, { 284.0f, 284.0f } })
    {
        pad.setPositionFromMouse (corner);
        juce::Image image (juce::Image::ARGB, 284 + 2 * margin, 284 + 2 * margin, true);
        {
            juce::Graphics g (image);
            g.setOrigin ({ margin, margin });
            pad.paint (g);
        }

        const auto inside = juce::Rectangle<int> (margin, margin, 284, 284).expanded (1);
        int outside = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                outside += ! inside.contains (x, y) && image.getPixelAt (x, y).getAlpha() != 0 ? 1 : 0;

        EXPECT_EQ (outside, 0) << corner.toString();
    }
}

TEST_F (XyExplorerFixture, EmptyPadIgnoresTheMouse)
{
    pad.setBounds (0, 0, 0, 100);
    pad.setPositionFromMouse ({ 0.0f, 0.0f });
    EXPECT_FLOAT_EQ (pad.getXValue(), 0.2f);
    EXPECT_NEAR (raw ("depth"), 0.2f, 1e-6f);
}

TEST_F (XyExplorerFixture, ScopeReadsTheLast256Samples)
{
    // Only the last 256 samples hold 1 (their mean over both channels); a 2 just
    // before them must not count, wherever the window lies in the ring.
    for (const int start : { 0, 44, 300, 768, 1000 })
    {
        fillRings (0.0f);
        write (start, 0.0f, 0.0f);
        write (1, 2.0f, 2.0f);
        write (255, 1.5f, 0.5f);
        write (1, 0.0f, 2.0f);

        pad.scopeLevel = 0.0f;
        frameOnce();
        EXPECT_FLOAT_EQ (pad.scopeLevel, 0.18f) << start;
    }
}

TEST_F (XyExplorerFixture, ScopeLevelSmoothsPerFrame)
{
    fillRings (0.0f);
    pad.scopeLevel = 1.0f;
    frameOnce();
    EXPECT_FLOAT_EQ (pad.scopeLevel, 0.82f);
    frameOnce();
    EXPECT_FLOAT_EQ (pad.scopeLevel, 0.82f * 0.82f);

    // Beyond full scale the peak still counts whole.
    fillRings (-3.0f);
    pad.scopeLevel = 0.0f;
    frameOnce();
    EXPECT_FLOAT_EQ (pad.scopeLevel, 0.54f);
}

// The glow follows the level only once it has moved by 0.03; silence takes it along.
TEST_F (XyExplorerFixture, GlowLevelFollowsPastADeadBand)
{
    pad.scopeLevel = pad.glowLevel = 0.5f;
    fillRings (0.52f);
    for (int i = 0; i < 60; ++i)
        frameOnce();
    EXPECT_NEAR (pad.scopeLevel, 0.52f, 1e-4f);
    EXPECT_FLOAT_EQ (pad.glowLevel, 0.5f);

    fillRings (0.6f);
    frameOnce(); // 0.5344: past the band
    EXPECT_FLOAT_EQ (pad.glowLevel, pad.scopeLevel);
    EXPECT_GE (pad.glowLevel, 0.53f);

    fillRings (0.0f);
    for (int i = 0; i < 200; ++i)
        frameOnce();
    EXPECT_LT (pad.glowLevel, 0.001f);
}

#include <gtest/gtest.h>

#include "core/TalvexAudioProcessor.h"
#include "editor/XyExplorer.h"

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
    struct Case { float x, y, depth, girth; };
    const Case cases[] {
        { 0.0f, 0.0f, 0.0f, 1.0f },       // top-left
        { 284.0f, 284.0f, 1.0f, 0.0f },   // bottom-right
        { 71.0f, 213.0f, 0.25f, 0.25f },
        { -50.0f, 400.0f, 0.0f, 0.0f },   // dragged outside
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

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

    void paintOnce()
    {
        juce::Image image (juce::Image::ARGB, pad.getWidth(), pad.getHeight(), true);
        juce::Graphics g (image);
        pad.paint (g);
    }

    void fillRings (float value)
    {
        for (int i = 0; i < 1024; ++i)
        {
            processor.scopeBufferLeft[i].store (value);
            processor.scopeBufferRight[i].store (value);
        }
    }

    TalvexAudioProcessor processor;
    XyExplorer pad { processor };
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
    // Only the window of the last 256 entries holds 1; a 2 just outside it must not count.
    struct Case { int pos, first; };
    for (const auto& c : { Case { 0, 768 }, Case { 300, 44 }, Case { 1000, 744 } })
    {
        fillRings (0.0f);
        for (int i = 0; i < 256; ++i)
        {
            processor.scopeBufferLeft[(c.first + i) % 1024].store (1.0f);
            processor.scopeBufferRight[(c.first + i) % 1024].store (1.0f);
        }
        processor.scopeBufferLeft[(c.first + 1023) % 1024].store (2.0f);
        processor.scopeBufferRight[(c.first + 256) % 1024].store (2.0f);
        processor.scopeWritePos.store (c.pos);

        pad.scopeLevel = 0.0f;
        paintOnce();
        EXPECT_FLOAT_EQ (pad.scopeLevel, 0.18f) << c.pos;
    }
}

TEST_F (XyExplorerFixture, ScopeLevelSmoothsPerPaint)
{
    fillRings (0.0f);
    pad.scopeLevel = 1.0f;
    paintOnce();
    EXPECT_FLOAT_EQ (pad.scopeLevel, 0.82f);
    paintOnce();
    EXPECT_FLOAT_EQ (pad.scopeLevel, 0.82f * 0.82f);

    // Beyond full scale the peak still counts whole.
    fillRings (-3.0f);
    pad.scopeLevel = 0.0f;
    paintOnce();
    EXPECT_FLOAT_EQ (pad.scopeLevel, 0.54f);
}

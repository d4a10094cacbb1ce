/*
 * Renders the backdrop's fixed layers into two images that are rebuilt only when the size changes.
 * The first is a full-size drawing of gold lines, ellipses and spokes. The second is a 128 by 128
 * tile of faint white noise that the painter repeats. rebuildBackgroundCache is the only way in:
 * it records the size before rendering, so a later call with the same size and both images valid
 * returns at once.
 */
#include "editor/BackgroundCache.h"
#include "editor/Palette.h"

#include <cmath>

namespace
{

// Harmonic-series fractions of the width; kept at three decimals on purpose.
const float lineFractions[8] = { 1.0f, 0.5f, 0.333f, 0.25f, 0.2f, 0.166f, 0.142f, 0.125f };

// "TLVX" read big-endian: the same noise in every run and every instance.
constexpr juce::int64 noiseSeed = (static_cast<juce::int64> ('T') << 24) | ('L' << 16) | ('V' << 8) | 'X';
} // namespace

BackgroundCache::~BackgroundCache()
{
    noiseImage = {};
    backgroundImage = {};
}

void BackgroundCache::rebuildBackgroundCache (int width, int height)
{
    // A zero or negative size leaves the images and the recorded size as they were.
    if (width <= 0 || height <= 0)
        return;

    if (width == cachedWidth && height == cachedHeight && backgroundImage.isValid() && noiseImage.isValid())
        return;

    cachedWidth = width;
    cachedHeight = height;

    renderBackgroundImage (width, height);

    // The fixed seed gives the same tile on every rebuild. Alpha is nextFloat times 0.11, clamped
    // to 0.02..0.09: a draw of 0.1 gives 0.011 and becomes 0.02, a draw of 0.9 gives 0.099 and
    // becomes 0.09, so draws below about 0.18 or above about 0.82 sit at the bounds.
    noiseImage = juce::Image (juce::Image::ARGB, 128, 128, true);
    juce::Random random (noiseSeed);

    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
        {
            const float a = juce::jlimit (0.02f, 0.09f, random.nextFloat() * 0.11f);
            noiseImage.setPixelAt (x, y, juce::Colour (0xffffffff).withAlpha (a));
        }
}

void BackgroundCache::renderBackgroundImage (int width, int height)
{
    backgroundImage = juce::Image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (backgroundImage);
    g.fillAll (juce::Colour (0x00000000));

    const auto bounds = backgroundImage.getBounds().toFloat();
    const float x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();

    // With w = 800 the lines fall at x 800, 400, 266, 200, 160, 133, 114 and 100. Alpha falls from
    // 0.11 for the first to about 0.049 for the eighth.
    for (int i = 0; i < 8; ++i)
    {
        g.setColour (palette::gold.withAlpha ((1.0f - static_cast<float> (i) * 0.125f) * 0.07f + 0.04f));
        g.drawVerticalLine (juce::roundToInt (x + w * lineFractions[i]), y, y + h);
    }

    const float cx = x + w * 0.5f;
    const float cy = y + h * 0.5f;
    const float rmax = juce::jmin (w, h) * 0.48f;

    // Seven concentric ellipses in steps of rmax / 7, each 0.72 as tall as wide. Alpha runs from
    // 0.105 for the innermost to 0.045 for the outermost.
    for (int i = 1; i <= 7; ++i)
    {
        const float r = (static_cast<float> (i) / 7.0f) * rmax;
        g.setColour (palette::gold.withAlpha (static_cast<float> (8 - i) * 0.01f + 0.035f));
        g.drawEllipse (cx - r, cy - 0.72f * r, 2.0f * r, 1.44f * r, 1.0f);
    }

    const float spokeLength = rmax * 0.92f;
    juce::Path spokes;

    // Twelve spokes, 30 degrees apart, with vertical reach scaled by 0.55 so they flatten like the
    // ellipses. They are stroked as one path, so all share one alpha.
    for (int i = 0; i < 12; ++i)
    {
        const float a = (static_cast<float> (i) / 12.0f) * 6.2831855f;
        spokes.startNewSubPath (cx, cy);
        spokes.lineTo (cx + std::cos (a) * spokeLength, cy + std::sin (a) * spokeLength * 0.55f);
    }

    g.setColour (palette::gold.withAlpha (0.05f));
    g.strokePath (spokes, juce::PathStrokeType (0.85f));
}

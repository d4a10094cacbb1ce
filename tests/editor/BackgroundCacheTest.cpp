/*
 * Checks four things about BackgroundCache: it builds its background and noise images only when
 * the size changes, it ignores zero or negative sizes, every instance produces the same noise
 * tile, and its vertical lines land on fixed columns.
 */
#include <gtest/gtest.h>

#include "editor/BackgroundCache.h"

TEST (BackgroundCache, BuildsOncePerSize)
{
    BackgroundCache cache;
    cache.rebuildBackgroundCache (0, 703);
    EXPECT_FALSE (cache.backgroundImage.isValid());
    EXPECT_EQ (cache.cachedWidth, 0);

    cache.rebuildBackgroundCache (750, 703);
    ASSERT_TRUE (cache.backgroundImage.isValid());
    ASSERT_TRUE (cache.noiseImage.isValid());
    EXPECT_EQ (cache.backgroundImage.getWidth(), 750);
    EXPECT_EQ (cache.backgroundImage.getHeight(), 703);
    EXPECT_EQ (cache.noiseImage.getWidth(), 128);

    // Image equality compares the shared pixel data, so equality after a rebuild at the same size
    // shows the images were reused rather than redrawn.
    const auto background = cache.backgroundImage;
    const auto noise = cache.noiseImage;
    cache.rebuildBackgroundCache (750, 703);
    EXPECT_TRUE (cache.backgroundImage == background);
    EXPECT_TRUE (cache.noiseImage == noise);

    // A negative height is ignored in the same way as a zero width, and the last cache is kept.
    cache.rebuildBackgroundCache (750, -1);
    EXPECT_TRUE (cache.backgroundImage == background);

    cache.rebuildBackgroundCache (760, 703);
    EXPECT_FALSE (cache.backgroundImage == background);
    EXPECT_EQ (cache.cachedWidth, 760);
}

TEST (BackgroundCache, NoiseIsTheSameInEveryInstance)
{
    BackgroundCache a, b;
    a.rebuildBackgroundCache (750, 703);
    b.rebuildBackgroundCache (300, 200);

    // Caches built at different sizes must give the same 128 by 128 tile pixel for pixel, and each
    // pixel must be only faintly opaque.
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
        {
            const auto p = a.noiseImage.getPixelAt (x, y);
            ASSERT_EQ (p.getARGB(), b.noiseImage.getPixelAt (x, y).getARGB());
            ASSERT_GE (p.getFloatAlpha(), 0.015f);
            ASSERT_LE (p.getFloatAlpha(), 0.095f);
        }
}

TEST (BackgroundCache, HarmonicLinesFallOnTheirColumns)
{
    BackgroundCache cache;
    cache.rebuildBackgroundCache (750, 703);

    // Near the top only the vertical lines reach; halves round to even.
    for (int x : { 375, 250, 188, 150, 124, 106, 94 })
        EXPECT_GT (cache.backgroundImage.getPixelAt (x, 2).getAlpha(), 0) << x;

    // One column on either side of a line, and both outer edges, stay fully transparent.
    for (int x : { 374, 376, 187, 189, 125, 107, 0, 749 })
        EXPECT_EQ (cache.backgroundImage.getPixelAt (x, 2).getAlpha(), 0) << x;
}

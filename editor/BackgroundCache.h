#pragma once

#include <juce_graphics/juce_graphics.h>

// The backdrop's expensive layers, rendered once per editor size.
class BackgroundCache
{
public:
    BackgroundCache() = default;
    ~BackgroundCache();

    void rebuildBackgroundCache (int width, int height);

    juce::Image backgroundImage;
    juce::Image noiseImage;
    int cachedWidth = 0;
    int cachedHeight = 0;

private:
    void renderBackgroundImage (int width, int height);
};

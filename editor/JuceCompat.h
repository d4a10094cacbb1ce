/*
 * Gives the editor one way to make fonts and measure text under either JUCE major version. From
 * JUCE 8 the calls pass straight through to FontOptions and GlyphArrangement. Before it, a small
 * struct of height, style and name is turned into a Font by the older constructors.
 */
#pragma once

// The one place that bridges JUCE 7 and JUCE 8 API differences.
#include <juce_graphics/juce_graphics.h>

namespace talvex::compat
{
#if JUCE_MAJOR_VERSION >= 8
using FontOptions = juce::FontOptions;
inline juce::Font makeFont (const FontOptions& options) { return juce::Font (options); }
inline float stringWidth (const juce::Font& font, const juce::String& text)
{
    return juce::GlyphArrangement::getStringWidth (font, text);
}
#else
// Font options by height, the only form the editor uses.
struct FontOptions
{
    FontOptions() = default;
    explicit FontOptions (float h) : height (h) {}
    FontOptions withHeight (float h) const { auto o = *this; o.height = h; return o; }
    FontOptions withStyle (const juce::String& s) const { auto o = *this; o.style = s; return o; }
    FontOptions withName (const juce::String& n) const { auto o = *this; o.name = n; return o; }

    // The defaults are 15 high, style Regular and no name, so makeFont gives the default typeface.
    float height = 15.0f;
    juce::String style { "Regular" };
    juce::String name;
};

inline juce::Font makeFont (const FontOptions& options)
{
    // With a name, the font is built from name, style and height. Without one, a default typeface
    // of that height is given the style, so withName decides which path runs.
    if (options.name.isNotEmpty())
        return juce::Font (options.name, options.style, options.height);
    juce::Font f (options.height);
    f.setTypefaceStyle (options.style);
    return f;
}

inline float stringWidth (const juce::Font& font, const juce::String& text)
{
    return font.getStringWidthFloat (text);
}
#endif
} // namespace talvex::compat

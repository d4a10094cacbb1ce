/*
 * Decodes the embedded emblem PNG once, at construction, and paints it centred and scaled to fit
 * the component. The component lets clicks pass through.
 */
#include "editor/EmbeddedImageLogo.h"

#include "BinaryData.h"

EmbeddedImageLogo::EmbeddedImageLogo()
{
    // False means the stream reads the compiled-in bytes in place instead of keeping its own copy.
    juce::MemoryInputStream stream (BinaryData::emblem_png, static_cast<size_t> (BinaryData::emblem_pngSize), false);
    image = juce::ImageFileFormat::loadFrom (stream);
    setInterceptsMouseClicks (false, false);
    setOpaque (false);
}

EmbeddedImageLogo::~EmbeddedImageLogo() = default;

void EmbeddedImageLogo::paint (juce::Graphics& g)
{
    // If decoding failed the image is invalid, and the logo draws nothing.
    if (image.isValid())
        g.drawImage (image, getLocalBounds().toFloat(), juce::RectanglePlacement::centred);
}

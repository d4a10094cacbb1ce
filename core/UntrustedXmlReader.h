#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace talvex
{
// The one way in for XML text from outside: host state blobs, preset files and
// the settings file. Expat reads the text first and refuses what JUCE's parser
// cannot take safely or what no file of ours ever holds: a DOCTYPE or entity
// declaration, a processing instruction, malformed or overlong UTF-8 anywhere,
// an attribute given twice, nesting deeper than a few levels, text larger than
// a sane cap, and more elements or attributes than a sane count (JUCE's tree
// takes time growing with the square of their number). Only text Expat accepts reaches juce::parseXML, so what JUCE
// makes of well-formed text stays as it was.
class UntrustedXmlReader
{
public:
    // Our files are about 1.5 kB and nest two levels deep, in 24 elements
    // with 47 attributes.
    static constexpr size_t maxTextBytes = 1u << 20;
    static constexpr int maxDepth = 8;
    static constexpr int maxElements = 4096;
    static constexpr int maxAttributes = 4096;

    // Text as a state blob holds it: UTF-8. As in JUCE, the text ends at the
    // first zero byte.
    static std::unique_ptr<juce::XmlElement> parseText (const void* data, size_t numBytes);

    // Text as a file holds it: UTF-8 with or without its byte-order mark, or
    // UTF-16 with its byte-order mark.
    static std::unique_ptr<juce::XmlElement> parseFileText (const void* data, size_t numBytes);

    // True when the UTF-8 text passes every check above.
    static bool isAcceptable (const char* utf8, size_t numBytes);

    // Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
    static bool isValidUtf8 (const char* text, size_t numBytes);
};
} // namespace talvex

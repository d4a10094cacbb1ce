#include <gtest/gtest.h>

#include "core/UntrustedXmlReader.h"

#include <string>

using talvex::UntrustedXmlReader;

namespace
{
bool accepts (const std::string& text) { return UntrustedXmlReader::parseText (text.data(), text.size()) != nullptr; }
bool acceptsFile (const std::string& text) { return UntrustedXmlReader::parseFileText (text.data(), text.size()) != nullptr; }
} // namespace

TEST (UntrustedXmlReader, LimitsOfDepthSizeAndCount)
{
    const auto nested = [] (int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += "<a>";
        for (int i = 0; i < depth; ++i)
            text += "</a>";
        return text;
    };
    EXPECT_TRUE (accepts (nested (UntrustedXmlReader::maxDepth)));
    EXPECT_FALSE (accepts (nested (UntrustedXmlReader::maxDepth + 1)));

    // Elements and attributes up to their counts.
    const auto elements = [] (int count, int attributesEach) {
        std::string text ("<r>");
        for (int i = 0; i < count - 1; ++i)
        {
            text += "<e";
            for (int a = 0; a < attributesEach; ++a)
                text += " a" + std::to_string (i) + "_" + std::to_string (a) + "=\"\"";
            text += "/>";
        }
        return text + "</r>";
    };
    EXPECT_TRUE (accepts (elements (UntrustedXmlReader::maxElements, 1)));
    EXPECT_FALSE (accepts (elements (UntrustedXmlReader::maxElements + 1, 0)));
    EXPECT_TRUE (accepts (elements (2, UntrustedXmlReader::maxAttributes)));
    EXPECT_FALSE (accepts (elements (3, UntrustedXmlReader::maxAttributes / 2 + 1)));

    // White space up to the cap.
    std::string large ("<a/>");
    large.resize (UntrustedXmlReader::maxTextBytes, ' ');
    EXPECT_TRUE (accepts (large));
    EXPECT_TRUE (acceptsFile (large));
    large += ' ';
    EXPECT_FALSE (accepts (large));
    EXPECT_FALSE (acceptsFile (large));
}

// Expat decides on the bytes JUCE will parse, in the encoding JUCE will take.
TEST (UntrustedXmlReader, ChecksTheTextJuceReads)
{
    // A declared single-byte encoding would let Expat take C0 80 as two
    // letters that JUCE then reads as broken UTF-8.
    EXPECT_FALSE (accepts ("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a b=\"\xc0\x80\"/>"));
    EXPECT_TRUE (accepts ("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a b=\"\xc3\xa9\"/>"));

    // JUCE's text ends at a zero byte: what follows it is not read.
    EXPECT_TRUE (accepts (std::string ("<a/>\0\xc0\x80<!DOCTYPE", 16)));
    EXPECT_FALSE (accepts (std::string ("<a\0/>", 5)));

    // UTF-16 is checked as JUCE converts it: a lone surrogate is refused.
    const auto utf16 = [] (std::u16string text) {
        std::string bytes ("\xff\xfe");
        for (auto c : text)
            bytes += { (char) (c & 0xff), (char) (c >> 8) };
        return bytes;
    };
    EXPECT_TRUE (acceptsFile (utf16 (u"<a b=\"\u00e9\"/>")));
    EXPECT_FALSE (acceptsFile (utf16 (u"<a b=\"\xd800\"/>")));

    // Not a document at all.
    EXPECT_FALSE (accepts (""));
    EXPECT_FALSE (accepts ("<a>"));
    EXPECT_FALSE (accepts ("<a/><b/>"));
}

TEST (UntrustedXmlReader, StrictUtf8)
{
    struct Case { const char* bytes; bool valid; };
    const Case cases[] = {
        { "plain", true }, { "\xc3\xa9", true }, { "\xe2\x82\xac", true }, { "\xf0\x9f\x8e\xb9", true },
        { "\xf4\x8f\xbf\xbf", true },
        { "\xc0\x80", false }, { "\xc1\xbf", false }, { "\xe0\x80\x80", false }, { "\xe0\x9f\xbf", false },
        { "\xf0\x80\x80\x80", false }, { "\xed\xa0\x80", false }, { "\xf4\x90\x80\x80", false },
        { "\xff\xfe", false }, { "\x80", false }, { "\xe2\x82", false }, { "\xc3\x28", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (UntrustedXmlReader::isValidUtf8 (c.bytes, std::char_traits<char>::length (c.bytes)), c.valid)
            << c.bytes;
}

/*
 * Checks untrusted XML with Expat before JUCE's parser reads it. A Check, shared with the handlers
 * through Expat's user data, counts nesting depth, elements and attributes, and refuses any
 * document type, entity declaration or processing instruction by stopping the parser. isAcceptable
 * runs that pass over UTF-8 text no longer than maxTextBytes. parseText and parseFileText first
 * cut the data at its first zero byte, or convert UTF-16 that has a byte-order mark, so the text
 * that is checked is the same text juce::parseXML then parses.
 */
#include "core/UntrustedXmlReader.h"

#include <expat.h>

#include <cstring>

namespace talvex
{
namespace
{
// Once refused is set it stays set, so isAcceptable fails even if Expat would otherwise finish the
// parse.
struct Check
{
    XML_Parser parser = nullptr;
    int depth = 0, elements = 0, attributes = 0;
    bool refused = false;

    void refuse()
    {
        refused = true;
        // XML_FALSE makes the stop final, so XML_Parse returns an error status instead of
        // suspending.
        XML_StopParser (parser, XML_FALSE);
    }
};

Check& checkOf (void* userData) { return *static_cast<Check*> (userData); }

void XMLCALL startElement (void* userData, const XML_Char*, const XML_Char** attributes)
{
    auto& check = checkOf (userData);
    // Attributes arrive as name and value pairs ending in a null, so stepping by two counts each
    // attribute once; the total runs over the whole document.
    for (; *attributes != nullptr; attributes += 2)
        ++check.attributes;

    // Depth is the current nesting, since endElement lowers it; elements and attributes only ever
    // grow.
    if (++check.depth > UntrustedXmlReader::maxDepth || ++check.elements > UntrustedXmlReader::maxElements
        || check.attributes > UntrustedXmlReader::maxAttributes)
        check.refuse();
}

void XMLCALL endElement (void* userData, const XML_Char*) { --checkOf (userData).depth; }

// A document type is where entities are declared, and JUCE expands them
// recursively; our files never carry one.
void XMLCALL startDoctype (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    checkOf (userData).refuse();
}

void XMLCALL entityDeclaration (void* userData, const XML_Char*, int, const XML_Char*, int,
                                const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
{
    checkOf (userData).refuse();
}

// JUCE's parser loops on a processing instruction inside an element.
void XMLCALL processingInstruction (void* userData, const XML_Char*, const XML_Char*)
{
    checkOf (userData).refuse();
}

// JUCE's String stops at a zero byte, and so does its parser.
size_t lengthUpToZero (const char* text, size_t numBytes)
{
    // For example, "ab\0cd" with five bytes gives 2.
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, numBytes));
    return zero != nullptr ? (size_t) (zero - text) : numBytes;
}

std::unique_ptr<juce::XmlElement> parseChecked (const juce::String& text)
{
    const auto* utf8 = text.toRawUTF8();
    // The String's UTF-8 form ends at its first zero, which is also where parseXML stops.
    if (! UntrustedXmlReader::isAcceptable (utf8, std::strlen (utf8)))
        return {};
    return juce::parseXML (text);
}
} // namespace

bool UntrustedXmlReader::isValidUtf8 (const char* text, size_t numBytes)
{
    const auto* p = reinterpret_cast<const unsigned char*> (text);
    const auto* end = p + numBytes;

    while (p < end)
    {
        const auto c = *p++;
        if (c < 0x80)
            continue;

        int extra = 0;
        juce::uint32 code = 0, lowest = 0;
        // 0xc0, 0xc1 and anything above 0xf4 can never start a valid sequence. For example, e2 82
        // ac builds 0x2, then 0x82, then 0x20ac, which is at least 0x800 and so accepted.
        if (c >= 0xc2 && c <= 0xdf)      { extra = 1; code = c & 0x1fu; lowest = 0x80; }
        else if (c >= 0xe0 && c <= 0xef) { extra = 2; code = c & 0x0fu; lowest = 0x800; }
        else if (c >= 0xf0 && c <= 0xf4) { extra = 3; code = c & 0x07u; lowest = 0x10000; }
        else return false;

        // A sequence cut short by the end of the text fails here.
        if (end - p < extra)
            return false;

        for (int i = 0; i < extra; ++i, ++p)
        {
            if ((*p & 0xc0u) != 0x80u)
                return false;
            code = (code << 6) | (*p & 0x3fu);
        }

        // Overlong forms land below lowest; for example, e0 80 80 decodes to 0, which is under
        // 0x800.
        if (code < lowest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
    }

    return true;
}

bool UntrustedXmlReader::isAcceptable (const char* utf8, size_t numBytes)
{
    // Empty text is refused, and so is data cut to nothing at a leading zero byte.
    if (utf8 == nullptr || numBytes == 0 || numBytes > maxTextBytes)
        return false;

    // The encoding is fixed: a declaration naming another cannot make Expat
    // read bytes that JUCE then takes as UTF-8.
    auto* parser = XML_ParserCreate ("UTF-8");
    if (parser == nullptr)
        return false;

    Check check;
    check.parser = parser;
    XML_SetUserData (parser, &check);
    XML_SetElementHandler (parser, startElement, endElement);
    XML_SetStartDoctypeDeclHandler (parser, startDoctype);
    XML_SetEntityDeclHandler (parser, entityDeclaration);
    XML_SetProcessingInstructionHandler (parser, processingInstruction);
    XML_SetParamEntityParsing (parser, XML_PARAM_ENTITY_PARSING_NEVER);

    // XML_TRUE marks the input as complete, so a document left unclosed fails the parse.
    const bool parsed = XML_Parse (parser, utf8, (int) numBytes, XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree (parser);
    return parsed && ! check.refused;
}

std::unique_ptr<juce::XmlElement> UntrustedXmlReader::parseText (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes > maxTextBytes)
        return {};

    const auto* text = static_cast<const char*> (data);
    const auto length = lengthUpToZero (text, numBytes);
    if (! isAcceptable (text, length))
        return {};

    return juce::parseXML (juce::String::fromUTF8 (text, (int) length));
}

std::unique_ptr<juce::XmlElement> UntrustedXmlReader::parseFileText (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes > maxTextBytes)
        return {};

    const auto* bytes = static_cast<const char*> (data);

    // JUCE converts UTF-16 to a String of its own, whose UTF-8 form is what
    // its parser reads: that is what gets checked.
    if (numBytes >= 2
        && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes)
            || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes)))
        return parseChecked (juce::String::createStringFromData (bytes, (int) numBytes));

    const auto length = lengthUpToZero (bytes, numBytes);
    if (! isAcceptable (bytes, length))
        return {};

    // Expat has checked the byte-order mark too; JUCE skips it.
    return juce::parseXML (juce::String::createStringFromData (bytes, (int) length));
}
} // namespace talvex

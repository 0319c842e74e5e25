/*
 * Decides whether a byte buffer is plain enough for JUCE's XML parser, and then parses it.
 * parseXmlDocument strips a byte-order mark, cuts the text at the first zero byte, checks the
 * encoding with isValidUtf8 and walks the markup once with DocumentCheck. Only text that passes
 * both checks reaches juce::parseXML. DocumentCheck keeps a cursor, the current element depth and
 * a running count of elements, CDATA sections and attributes. It refuses the text as soon as a
 * limit or a grammar rule is broken.
 */
#include "library/XmlReading.h"

#include "engine/KestruneConstants.h"

#include <algorithm>
#include <cstring>

namespace kestrune
{
namespace
{
bool isValidUtf8(const unsigned char* text, size_t size)
{
    size_t i = 0;
    while (i < size)
    {
        const unsigned lead = text[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        // The lead byte's high bits set the number of continuation bytes and the smallest code
        // point that length may encode. A stray continuation byte, or a lead of 0xF8 and above, is
        // refused.
        size_t extra = 0;
        juce::uint32 code = 0, smallest = 0;
        if ((lead & 0xE0) == 0xC0)
            extra = 1, code = lead & 0x1F, smallest = 0x80;
        else if ((lead & 0xF0) == 0xE0)
            extra = 2, code = lead & 0x0F, smallest = 0x800;
        else if ((lead & 0xF8) == 0xF0)
            extra = 3, code = lead & 0x07, smallest = 0x10000;
        else
            return false;

        // All extra bytes must follow the lead, so a two-byte lead as the last byte fails here
        // instead of reading past the end.
        if (size - i <= extra)
            return false;
        for (size_t k = 1; k <= extra; ++k)
        {
            const unsigned next = text[i + k];
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Refuses overlong forms (C0 80 decodes to 0, below 0x80), UTF-16 surrogates and values
        // past 0x10FFFF.
        if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// Walks the text with the grammar that JUCE's XmlDocument follows, strictly: whatever it accepts
// JUCE parses without error, to exactly the depth counted here.
class DocumentCheck
{
public:
    DocumentCheck(const char* text, size_t size) : p(text), end(text + size) {}

    bool passes()
    {
        while (p < end)
        {
            if (*p == '&')
            {
                if (! reference())
                    return false;
            }
            else if (*p != '<')
            {
                ++p;
            }
            else if (startsWith("<?") && depth > 0)
            {
                // Inside an element JUCE skips a processing instruction, then rolls back to it
                // to read the following text as a text element: an endless loop.
                return false;
            }
            else if (skipped("<!--", "-->") || skipped("<?", "?>"))
            {
                if (failed)
                    return false;
            }
            else if (startsWith("<![CDATA["))
            {
                // A CDATA section counts toward the node limit and is skipped up to its
                // terminator.
                p += 9;
                if (! countNode() || ! skipPast("]]>"))
                    return false;
            }
            else if (startsWith("<!"))
            {
                return false;   // DOCTYPE and other declarations
            }
            else if (startsWith("</"))
            {
                // Closing tags lower the depth, clamped at 0, and are skipped up to the next '>'.
                depth = std::max(0, depth - 1);
                if (! skipPast(">"))
                    return false;
            }
            else
            {
                ++p;
                if (! element())
                    return false;
            }
        }
        return true;
    }

private:
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    static bool isNameChar(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
            || c == '-' || c == '.' || c == ':';
    }

    bool startsWith(const char* literal) const
    {
        const auto length = std::strlen(literal);
        // Compares only when enough bytes remain, so a prefix near the end never reads past it.
        return static_cast<size_t>(end - p) >= length && std::memcmp(p, literal, length) == 0;
    }

    bool skipPast(const char* terminator)
    {
        const auto length = std::strlen(terminator);
        const auto* found = std::search(p, end, terminator, terminator + length);
        if (found == end)
            return false;
        p = found + length;
        return true;
    }

    // Skips a comment or processing instruction; sets `failed` when it is not terminated.
    bool skipped(const char* opening, const char* closing)
    {
        if (! startsWith(opening))
            return false;
        p += std::strlen(opening);
        failed = ! skipPast(closing);
        return true;
    }

    bool countNode() { return ++nodes <= maxDocumentNodes; }

    // What JUCE's whitespace skipping passes over between the parts of a tag.
    bool skipGap()
    {
        while (p < end)
        {
            if (isSpace(*p))
                ++p;
            else if (! skipped("<!--", "-->") && ! skipped("<?", "?>"))
                return true;
            else if (failed)
                return false;
        }
        // Reaching the end counts as failure, so a true result always leaves p on a byte the
        // caller may read.
        return false;
    }

    bool name()
    {
        const auto* start = p;
        while (p < end && isNameChar(*p))
            ++p;
        return p != start;
    }

    // "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" (JUCE ignores their case) and "&#N;" / "&#xH;"
    // naming a Unicode scalar value other than 0.
    bool reference()
    {
        // The ';' must come within 12 bytes of the '&', which is enough for "&#x10FFFF;" or
        // "&#1114111;". An unterminated reference fails here.
        const auto* semicolon = static_cast<const char*>(std::memchr(p, ';', static_cast<size_t>(std::min<ptrdiff_t>(end - p, 12))));
        if (semicolon == nullptr)
            return false;

        const juce::String entity(juce::CharPointer_UTF8(p + 1), juce::CharPointer_UTF8(semicolon));
        p = semicolon + 1;

        for (const char* predefined : { "amp", "lt", "gt", "quot", "apos" })
            if (entity.equalsIgnoreCase(predefined))
                return true;

        if (! entity.startsWithChar('#'))
            return false;

        // entity[1] is the character after '#'. The digit limits of 6 hex and 7 decimal keep the
        // value within what getHexValue32 and getIntValue hold.
        const bool hex = entity[1] == 'x' || entity[1] == 'X';
        const auto digits = entity.substring(hex ? 2 : 1);
        if (digits.isEmpty() || digits.length() > (hex ? 6 : 7)
            || ! digits.containsOnly(hex ? "0123456789abcdefABCDEF" : "0123456789"))
            return false;

        const auto code = hex ? digits.getHexValue32() : digits.getIntValue();
        // Excludes &#0;, surrogates and anything past 0x10FFFF, the same rule isValidUtf8 applies
        // to bytes.
        return code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    }

    // After the '<' of an opening tag: name, attributes, then ">" or "/>".
    bool element()
    {
        // Depth rises before the checks. A self-closing tag takes it back down, while '>' leaves
        // it raised until a closing tag.
        if (++depth > maxDocumentDepth || ! countNode() || ! name())
            return false;

        for (;;)
        {
            if (! skipGap())
                return false;
            if (*p == '>')
            {
                ++p;
                return true;
            }
            if (startsWith("/>"))
            {
                p += 2;
                --depth;
                return true;
            }
            // Each attribute counts as a node and must read as a name, '=', then a quoted value,
            // with gaps allowed around the '='.
            if (! name() || ! countNode() || ! skipGap() || *p != '=')
                return false;
            ++p;
            if (! skipGap() || (*p != '"' && *p != '\''))
                return false;

            const char quote = *p++;
            while (p < end && *p != quote)
            {
                if (*p != '&')
                    ++p;
                else if (! reference())
                    return false;
            }
            if (p == end)
                return false;
            ++p;
        }
    }

    const char* p;
    const char* end;
    // Open elements: raised by element, lowered by a closing tag or "/>". Processing instructions
    // pass only while it is 0.
    int depth = 0;
    // Elements, attributes and CDATA sections seen so far, compared with maxDocumentNodes.
    int nodes = 0;
    // Set by skipped when a comment or processing instruction has no terminator; callers test it
    // right after a true result.
    bool failed = false;
};
} // namespace

std::unique_ptr<juce::XmlElement> parseXmlDocument(const void* data, size_t size)
{
    if (data == nullptr || size > maxDocumentBytes)
        return {};

    auto* text = static_cast<const char*>(data);
    if (size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0)
        text += 3, size -= 3;
    // Text after a zero byte is dropped, so "<a/>" followed by a zero and more bytes is checked
    // and parsed as "<a/>".
    size = static_cast<size_t>(std::find(text, text + size, '\0') - text);

    // The UTF-8 check runs first, so the juce::String built in reference() only ever gets valid
    // UTF-8.
    if (size == 0 || ! isValidUtf8(reinterpret_cast<const unsigned char*>(text), size)
        || ! DocumentCheck(text, size).passes())
        return {};

    return juce::parseXML(juce::String::fromUTF8(text, static_cast<int>(size)));
}
} // namespace kestrune

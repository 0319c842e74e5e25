/*
 * Turns a wrapped saved-state blob back into a parameter tree. unwrap checks the JUCE binary
 * header and passes the bounded XML bytes to parseXmlDocument. restorableTree then copies the root
 * attributes, keeps one PARAM per id, and gives known parameters with unusable numbers their
 * defaults. It also appends the later parameters that an older document lacks. wrap is the
 * reverse, for saving, and the layer attribute helpers name the root attributes that hold each
 * layer's sample reference.
 */
#include "library/StateDocument.h"

#include "library/XmlReading.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <map>

namespace kestrune::state
{
const juce::Identifier rootType { "KESTRUNE" };
const juce::Identifier presetName { "presetName" };
const juce::Identifier presetDirty { "presetDirty" };
const juce::Identifier presetManaged { "presetManaged" };
const juce::Identifier idProperty { "id" };

namespace
{
const juce::Identifier paramType { "PARAM" };
const juce::Identifier valueProperty { "value" };
constexpr juce::uint32 magic = 0x21324356;   // JUCE's binary XML marker

// Added in this order when a document predates them; 0 is off, or "Fast" for the quality.
const char* const laterParameters[] = { "playbackQuality", "1mute", "2mute", "1exitloop",
                                        "1reverse",        "2exitloop", "2reverse" };

juce::Identifier layerAttribute(const char* name, int layer)
{
    // Layers count from 0 but names from 1: layer 0 of "sample" gives "sample1".
    return juce::String(name) + juce::String(layer + 1);
}

// A plain decimal number a float can hold; from_chars is exact and ignores the locale.
bool parseValue(const juce::String& text, float& result)
{
    auto trimmed = text.trim();
    // from_chars accepts a leading '-' but not '+', so "+0.5" would fail without this step.
    if (trimmed.startsWithChar('+'))
        trimmed = trimmed.substring(1);
    const auto* begin = trimmed.toRawUTF8();
    const auto* end = begin + trimmed.getNumBytesAsUTF8();

    double value = 0.0;
    const auto [next, error] = std::from_chars(begin, end, value, std::chars_format::general);
    // next != end refuses trailing text such as "0.5dB". "nan" and "inf" parse but fail isfinite,
    // and "1e39" parses as a double beyond a float's largest value.
    if (error != std::errc() || next != end || ! std::isfinite(value)
        || std::abs(value) > static_cast<double>(std::numeric_limits<float>::max()))
        return false;

    result = static_cast<float>(value);
    return true;
}
} // namespace

juce::Identifier sampleAttribute(int layer) { return layerAttribute("sample", layer); }
juce::Identifier libraryAttribute(int layer) { return layerAttribute("library", layer); }
juce::Identifier relativeAttribute(int layer) { return layerAttribute("relative", layer); }

void wrap(const juce::ValueTree& tree, juce::MemoryBlock& destination)
{
    if (const auto xml = tree.createXml())
        juce::AudioProcessor::copyXmlToBinary(*xml, destination);
}

std::unique_ptr<juce::XmlElement> unwrap(const void* data, size_t size)
{
    // Eight header bytes, the marker and a length, must be followed by at least one byte of XML.
    if (data == nullptr || size <= 8)
        return {};

    const auto* bytes = static_cast<const char*>(data);
    if (juce::ByteOrder::littleEndianInt(bytes) != magic)
        return {};

    // A signed length, as JUCE reads it; trusted only as far as the data reaches.
    const auto length = static_cast<int>(juce::ByteOrder::littleEndianInt(bytes + 4));
    if (length <= 0)
        return {};
    // With a length of 100 and only 50 bytes after the header, just those 50 are parsed; a smaller
    // length parses only its own bytes.
    return parseXmlDocument(bytes + 8, std::min(size - 8, static_cast<size_t>(length)));
}

juce::ValueTree restorableTree(const juce::XmlElement& document, const ParameterLookup& parameterFor)
{
    if (! document.hasTagName(rootType.toString()))
        return {};

    juce::ValueTree tree(rootType);
    for (int i = 0; i < document.getNumAttributes(); ++i)
        tree.setProperty(document.getAttributeName(i), document.getAttributeValue(i), nullptr);
    // Tree from a document never carries these, so they are removed even when the document has
    // them.
    for (const auto& attribute : { presetName, presetDirty, presetManaged })
        tree.removeProperty(attribute, nullptr);

    // Last occurrence of each id, in document order of those occurrences.
    std::map<juce::String, const juce::XmlElement*> last;
    // For PARAMs a(1), b, a(3), the map ends with a pointing to the third element.
    for (const auto* element : document.getChildWithTagNameIterator(paramType.toString()))
        if (const auto id = element->getStringAttribute(idProperty); id.isNotEmpty())
            last[id] = element;

    for (const auto* element : document.getChildWithTagNameIterator(paramType.toString()))
    {
        const auto id = element->getStringAttribute(idProperty);
        // Earlier duplicates are skipped, so that example yields b, then a with value 3.
        if (id.isEmpty() || last[id] != element)
            continue;

        juce::ValueTree child(paramType);
        child.setProperty(idProperty, id, nullptr);
        if (const auto* parameter = parameterFor(id))
        {
            float value = 0.0f;
            // A missing or unparsable value falls back to the default, converted from its
            // normalised 0..1 form to the parameter's own range.
            if (! element->hasAttribute(valueProperty.toString())
                || ! parseValue(element->getStringAttribute(valueProperty), value))
                value = parameter->convertFrom0to1(parameter->getDefaultValue());
            child.setProperty(valueProperty, value, nullptr);
        }
        else if (element->hasAttribute(valueProperty.toString()))
        {
            // An id the lookup does not know keeps its value text unchanged.
            child.setProperty(valueProperty, element->getStringAttribute(valueProperty), nullptr);
        }
        tree.appendChild(child, nullptr);
    }

    for (const char* id : laterParameters)
    {
        // Only ids still absent after the copy are added, so a document that has them keeps its
        // own values.
        if (tree.getChildWithProperty(idProperty, juce::String(id)).isValid())
            continue;
        juce::ValueTree child(paramType);
        child.setProperty(idProperty, juce::String(id), nullptr);
        child.setProperty(valueProperty, 0.0f, nullptr);
        tree.appendChild(child, nullptr);
    }
    return tree;
}
} // namespace kestrune::state

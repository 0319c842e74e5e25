#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

// The saved-state document: one XML element "KESTRUNE" holding a "PARAM" child per parameter and
// the layers' sample references as root attributes, wrapped in JUCE's binary XML form
// (copyXmlToBinary). The host state, every preset file and the built-in default share it.
namespace kestrune::state
{
extern const juce::Identifier rootType;        // "KESTRUNE"
extern const juce::Identifier presetName;      // preset attributes, absent from preset trees
extern const juce::Identifier presetDirty;
extern const juce::Identifier presetManaged;
extern const juce::Identifier idProperty;      // a "PARAM" child's parameter identifier

// Attribute names for a layer's sample reference, e.g. "library1".
juce::Identifier sampleAttribute(int layer);
juce::Identifier libraryAttribute(int layer);
juce::Identifier relativeAttribute(int layer);

void wrap(const juce::ValueTree& tree, juce::MemoryBlock& destination);

// The document inside a wrapped blob; nullptr when the blob is not one or its XML is unusable.
// Only the document's own root tag is left to the caller to check.
std::unique_ptr<juce::XmlElement> unwrap(const void* data, size_t size);

// The parameter tree a document restores to, without the preset attributes; invalid when the
// root is not "KESTRUNE".
// - Root attributes are kept (the sample references among them).
// - One "PARAM" per id, at the place of its last occurrence, with the last value: the
//   parameter state applies them in document order, so the last one wins there too. PARAMs
//   without an id and other child elements are dropped.
// - A known parameter whose value is not a number a float can hold (text, "nan", "inf",
//   "-1e39") restores as its default value, so no non-finite value ever reaches the audio thread.
//   Finite values out of range are clamped by the parameter itself.
// - The parameters that documents older than them lack are added at 0 (all off or "Fast").
// `parameterFor` gives the parameter a "PARAM" id names, or nullptr.
using ParameterLookup = std::function<const juce::RangedAudioParameter*(const juce::String& id)>;
juce::ValueTree restorableTree(const juce::XmlElement& document, const ParameterLookup& parameterFor);
} // namespace kestrune::state

#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace kestrune
{
// Parses a document of ours (state, preset, library registry) from UTF-8 bytes; nullptr when it
// is not well-formed XML or not plain enough to hand to JUCE's parser safely.
//
// JUCE's parser recurses per element, expands DTD entities recursively without bound, pools every
// attribute name (quadratic in the number of distinct names), loops forever on a processing
// instruction followed by text inside an element, and reads past the end of the text on a
// truncated character reference. So a document is checked first and refused when it is not valid
// UTF-8, declares a DTD or uses an entity other than the five predefined ones and character
// references, nests deeper than maxDocumentDepth, holds more than maxDocumentNodes elements and
// attributes, has a processing instruction inside an element, or strays from the plain
// element / attribute / text / comment grammar that JUCE parses without error. A UTF-8 byte-order
// mark is skipped and the text ends at the first zero byte, as JUCE's own readers do.
std::unique_ptr<juce::XmlElement> parseXmlDocument(const void* data, size_t size);
} // namespace kestrune

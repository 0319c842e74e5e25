#pragma once

#include "processor/KestruneProcessor.h"

#include <map>
#include <string>

namespace kestrune::test
{
// A host-state blob in JUCE's binary XML form around `xml`, with the given length field, so that
// damaged wrappers can be built too.
inline juce::MemoryBlock wrapXmlText(const std::string& xml, juce::uint32 lengthField)
{
    juce::MemoryBlock blob;
    {
        juce::MemoryOutputStream out(blob, false);
        out.writeInt(0x21324356);
        out.writeInt(static_cast<int>(lengthField));
        out.write(xml.data(), xml.size());
        out.writeByte(0);
    }
    return blob;
}

inline juce::MemoryBlock wrapXmlText(const std::string& xml)
{
    return wrapXmlText(xml, static_cast<juce::uint32>(xml.size()));
}

inline juce::MemoryBlock saveState(KestruneProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation(blob);
    return blob;
}

inline void restoreHostState(KestruneProcessor& processor, const juce::MemoryBlock& blob)
{
    processor.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
}

// Every parameter's plain value, by identifier.
inline std::map<juce::String, float> parameterValues(const KestruneProcessor& processor)
{
    std::map<juce::String, float> values;
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            values[ranged->paramID] = processor.parameters.getRawParameterValue(ranged->paramID)->load();
    return values;
}

// Moves every parameter away from its default, each to a different value, as the host would.
inline void setEveryParameterOffDefault(KestruneProcessor& processor)
{
    int index = 0;
    for (auto* parameter : processor.getParameters())
    {
        const float fraction = 0.13f + 0.0071f * static_cast<float>(index++ % 100);
        const float target = parameter->getDefaultValue() < 0.5f ? 1.0f - fraction : fraction;
        parameter->setValueNotifyingHost(parameter->isBoolean() || parameter->getNumSteps() == 2
                                             ? (parameter->getDefaultValue() < 0.5f ? 1.0f : 0.0f)
                                             : target);
    }
}
} // namespace kestrune::test

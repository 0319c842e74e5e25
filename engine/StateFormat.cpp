/*
 * Saves the parameter tree as XML packed into binary, and loads it back on restore.
 */
#include "engine/PluginProcessor.h"

void KestruneProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    if (auto xml = parameters.copyState().createXml())
        copyXmlToBinary(*xml, destData);
}

void KestruneProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // Unreadable data or a different root tag leaves the current state as it is.
    if (auto xml = getXmlFromBinary(data, sizeInBytes))
        if (xml->hasTagName(parameters.state.getType()))
            parameters.replaceState(juce::ValueTree::fromXml(*xml));
}

/*
 * Defines the processor's render method, whose body leaves the buffer and both counts untouched.
 */
#include "engine/PluginProcessor.h"

void KestruneProcessor::render(juce::AudioBuffer<float>&, int, int)
{
}

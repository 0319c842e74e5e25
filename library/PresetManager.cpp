#include "library/PresetManager.h"

#include "engine/PluginProcessor.h"

KestrunePresetManager::KestrunePresetManager(KestruneProcessor& owner, juce::File folder)
    : processor(owner), directory(std::move(folder))
{
}

juce::File KestrunePresetManager::defaultDirectory()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Kestrune")
        .getChildFile("Presets");
}

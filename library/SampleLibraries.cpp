#include "library/SampleLibraries.h"

SampleLibraries::SampleLibraries(juce::File file)
    : settingsFile(std::move(file))
{
}

juce::File SampleLibraries::defaultSettingsFile()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Kestrune")
        .getChildFile("SampleLibraries.xml");
}

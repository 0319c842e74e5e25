/*
 * Reads and writes the settings document. load clears its earlier results, then either takes the
 * state blob and device set-up from a readable file or moves an unreadable file aside. save
 * rebuilds the whole document from the given set-up, or from the loaded one, plus the state. If
 * the move fails, load clears mayWrite, and from then on every save returns false.
 */
#include "plugin/standalone/StandaloneSettings.h"

namespace kestrune::standalone
{
namespace
{
constexpr const char* rootTag = "KESTRUNE_STANDALONE";
constexpr const char* deviceTag = "DEVICESETUP";
constexpr const char* stateTag = "STATE";
} // namespace

StandaloneSettings::StandaloneSettings(juce::File file) : settingsFile(std::move(file)) {}

juce::File StandaloneSettings::defaultFile()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Kestrune")
        .getChildFile("Standalone.xml");
}

bool StandaloneSettings::load()
{
    devices.reset();
    stateBlob.reset();
    setAsideFile = juce::File();
    // A missing file counts as readable: the application starts with defaults and may still write.
    if (!settingsFile.exists())
        return true;

    auto xml = juce::parseXML(settingsFile);
    bool readable = xml != nullptr && xml->hasTagName(rootTag);
    if (readable)
    {
        if (auto* state = xml->getChildByName(stateTag))
            readable = stateBlob.fromBase64Encoding(state->getAllSubText().trim());
    }
    if (readable)
    {
        if (auto* setup = xml->getChildByName(deviceTag))
            devices = std::make_unique<juce::XmlElement>(*setup);
        return true;
    }

    // Drops any partly decoded state, so that the application starts from defaults.
    stateBlob.reset();
    // "Standalone.xml" becomes "Standalone-unreadable.xml", or a free numbered variant of that
    // name when it is already taken.
    const auto aside = settingsFile.getSiblingFile(settingsFile.getFileNameWithoutExtension() + "-unreadable"
                                                   + settingsFile.getFileExtension())
                           .getNonexistentSibling(false);
    if (settingsFile.moveFileTo(aside))
        setAsideFile = aside;
    else
        mayWrite = false;
    return false;
}

bool StandaloneSettings::save(const juce::XmlElement* newDeviceSetup, const juce::MemoryBlock& newState)
{
    if (!mayWrite)
        return false;
    juce::XmlElement root(rootTag);
    if (newDeviceSetup != nullptr)
        root.addChildElement(new juce::XmlElement(*newDeviceSetup));
    else if (devices != nullptr)
        root.addChildElement(new juce::XmlElement(*devices));   // not changed this session: kept
    root.createNewChildElement(stateTag)->addTextElement(newState.toBase64Encoding());
    // An existing folder passes this check; only a folder that cannot be created stops the save.
    if (!settingsFile.getParentDirectory().createDirectory())
        return false;
    // writeTo writes a temporary file beside the target and renames it over the target.
    return root.writeTo(settingsFile);
}
} // namespace kestrune::standalone

#include "library/SampleLibraries.h"

#include "library/WholeFile.h"
#include "library/XmlReading.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace
{
const juce::Identifier rootTag { "KESTRUNE_LIBRARIES" };
const juce::Identifier libraryTag { "LIBRARY" };

bool sameName(const juce::String& a, const juce::String& b)
{
    return a.equalsIgnoreCase(b);
}

// JUCE leaves "~name/..." as it is when there is no such user: the File is then relative, is
// looked up from the working folder, and sends File::isAChildOf into endless recursion.
bool isRooted(const juce::File& file)
{
    const auto& path = file.getFullPathName();
    return juce::File::isAbsolutePath(path) && ! path.startsWithChar('~');
}

// The entries of the settings file; none when there is no file. Nothing at all when a file is
// there but does not read as a registry of ours: a hand-edited or foreign file, one we may not
// read, one our careful parser refuses.
std::optional<std::vector<SampleLibraries::Entry>> readRegistry(const juce::File& file)
{
    std::vector<SampleLibraries::Entry> result;
    if (! file.existsAsFile())
        return result;

    juce::MemoryBlock data;
    if (! kestrune::readWholeFile(file, data))
        return std::nullopt;

    const auto xml = kestrune::parseXmlDocument(data.getData(), data.getSize());
    if (xml == nullptr || ! xml->hasTagName(rootTag.toString()))
        return std::nullopt;

    for (const auto* element : xml->getChildWithTagNameIterator(libraryTag.toString()))
    {
        const auto name = element->getStringAttribute("name").trim();
        const auto path = element->getStringAttribute("path");
        if (name.isNotEmpty() && juce::File::isAbsolutePath(path) && isRooted(juce::File(path)))
            result.push_back({ name, juce::File(path) });
    }
    return result;
}

juce::File unreadableBackup(const juce::File& settingsFile, int number)
{
    return settingsFile.getSiblingFile(settingsFile.getFileNameWithoutExtension() + ".unreadable-"
                                       + juce::String(number) + settingsFile.getFileExtension());
}

// One rename, replacing whatever file is at `to`.
bool moveOver(const juce::File& from, const juce::File& to)
{
    return std::rename(from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
}

// Moves a settings file we cannot read to "<name>.unreadable-1.xml" beside it before a new
// registry takes its place: it may be the user's own edit, which other programs read. Older
// backups move up one number; the oldest beyond three is replaced. False when a move fails, and
// then the settings file is where it was.
bool moveUnreadableAside(const juce::File& settingsFile)
{
    constexpr int keptBackups = 3;
    for (int number = keptBackups - 1; number >= 1; --number)
        if (const auto older = unreadableBackup(settingsFile, number);
            older.exists() && ! moveOver(older, unreadableBackup(settingsFile, number + 1)))
            return false;
    return moveOver(settingsFile, unreadableBackup(settingsFile, 1));
}
} // namespace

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

std::vector<SampleLibraries::Entry> SampleLibraries::entries() const
{
    return readRegistry(settingsFile).value_or(std::vector<Entry>());
}

bool SampleLibraries::write(const std::vector<Entry>& list) const
{
    juce::XmlElement root(rootTag);
    for (const auto& entry : list)
    {
        auto* element = root.createNewChildElement(libraryTag.toString());
        element->setAttribute("name", entry.name);
        element->setAttribute("path", entry.folder.getFullPathName());
    }

    if (! settingsFile.getParentDirectory().createDirectory().wasOk())
        return false;
    // A registry we cannot read may still hold the user's libraries: it is kept, never overwritten.
    const bool unreadable = ! readRegistry(settingsFile).has_value();
    if (unreadable && ! moveUnreadableAside(settingsFile))
        return false;

    // JUCE's default text format: XML declaration, indentation, "\r\n" line endings.
    const auto text = root.toString();
    if (kestrune::replaceWholeFile(settingsFile, text.toRawUTF8(), text.getNumBytesAsUTF8()))
        return true;
    if (unreadable)   // the write failed: the file goes back to where it was
        moveOver(unreadableBackup(settingsFile, 1), settingsFile);
    return false;
}

bool SampleLibraries::add(const juce::String& name, const juce::File& folder)
{
    const auto trimmed = name.trim();
    if (trimmed.isEmpty() || ! folder.isDirectory())
        return false;

    auto list = entries();
    for (const auto& entry : list)
        if (sameName(entry.name, trimmed) || entry.folder == folder)
            return false;

    list.push_back({ trimmed, folder });
    return write(list);
}

bool SampleLibraries::relink(const juce::String& name, const juce::File& folder)
{
    if (! folder.isDirectory())
        return false;

    auto list = entries();
    for (const auto& entry : list)
        if (! sameName(entry.name, name) && entry.folder == folder)
            return false;

    for (auto& entry : list)
    {
        if (sameName(entry.name, name))
        {
            entry.folder = folder;
            return write(list);
        }
    }
    return false;
}

bool SampleLibraries::remove(const juce::String& name)
{
    auto list = entries();
    const auto before = list.size();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&name](const Entry& entry) { return sameName(entry.name, name); }),
               list.end());
    return list.size() != before && write(list);
}

SampleLibraries::Reference SampleLibraries::makeReference(const juce::File& file) const
{
    Reference reference { {}, {}, file.getFullPathName() };
    if (! isRooted(file))
        return reference;

    int longest = 0;
    bool found = false;

    for (const auto& entry : entries())
    {
        const int length = entry.folder.getFullPathName().length();
        if (file.isAChildOf(entry.folder) && length >= longest)
        {
            reference.library = entry.name;
            reference.relativePath = file.getRelativePathFrom(entry.folder).replaceCharacter('\\', '/');
            longest = length;
            found = true;
        }
    }

    if (found)
        reference.absolutePath = {};
    return reference;
}

juce::File SampleLibraries::resolve(const Reference& reference) const
{
    if (reference.library.isNotEmpty() && reference.relativePath.isNotEmpty()
        && ! juce::File::isAbsolutePath(reference.relativePath))
    {
        for (const auto& entry : entries())
        {
            if (! sameName(entry.name, reference.library))
                continue;

            const auto candidate = entry.folder.getChildFile(reference.relativePath);
            return candidate.isAChildOf(entry.folder) && candidate.existsAsFile() ? candidate : juce::File();
        }
    }

    if (juce::File::isAbsolutePath(reference.absolutePath))
    {
        const juce::File file(reference.absolutePath);
        if (isRooted(file) && file.existsAsFile())
            return file;
    }
    return {};
}

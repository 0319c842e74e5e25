/*
 * Keeps the user's preset files in one folder and tracks which preset the instrument is on and
 * whether its sound has changed since. Loads, saves and host restores go through the Instrument
 * interface, and each success records a baseline tree. Dirtiness compares a fresh preset state
 * with that baseline, or is forced on when nothing can stand for the stored preset. Every public
 * change holds presetLock, a recursive juce::CriticalSection, so load can call initialise or
 * loadFile while holding it, and name, managed flag, baseline and forcedDirty always change
 * together.
 */
#include "library/PresetManager.h"

#include "library/StateDocument.h"
#include "library/WholeFile.h"

namespace state = kestrune::state;

namespace
{
const juce::String defaultName { "Default" };
const juce::String importedName { "Imported" };
const juce::String extension { ".kestrune" };
} // namespace

// defaultState is taken once here, so "Default" means the instrument's sound when the manager is
// built; baseline starts as a deep copy of it, so a fresh instrument reads as clean.
KestrunePresetManager::KestrunePresetManager(Instrument& owner, juce::File folder)
    : instrument(owner),
      directory(std::move(folder)),
      defaultState(instrument.createPresetState()),
      baseline(defaultState.createCopy())
{
}

juce::File KestrunePresetManager::defaultDirectory()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Kestrune")
        .getChildFile("Presets");
}

// Accepts only names that map one-to-one onto a file in the folder: "Bass " fails the trim test,
// "default" is reserved in any case, and any character that createLegalFileName would change or
// any path separator is refused.
bool KestrunePresetManager::validName(const juce::String& name) const
{
    return name.isNotEmpty() && name.trim() == name && name != "." && name != ".."
        && ! name.equalsIgnoreCase(defaultName) && juce::File::createLegalFileName(name) == name
        && ! name.containsAnyOf("/\\");
}

juce::File KestrunePresetManager::fileFor(const juce::String& name) const
{
    return directory.getChildFile(name + extension);
}

bool KestrunePresetManager::isUserPreset(const juce::String& name) const
{
    return validName(name) && fileFor(name).existsAsFile();
}

juce::StringArray KestrunePresetManager::available() const
{
    // JUCE matches the pattern ignoring case; only files that fileFor() names are presets.
    juce::StringArray names;
    for (const auto& file : directory.findChildFiles(juce::File::findFiles, false, "*" + extension))
        if (const auto name = file.getFileNameWithoutExtension(); file.getFileName().endsWith(extension) && validName(name))
            names.add(name);

    // Ignoring case; names that differ only in case (distinct files on this system) keep a
    // fixed order among themselves.
    std::sort(names.begin(), names.end(), [](const juce::String& a, const juce::String& b) {
        const int ignoringCase = a.compareIgnoreCase(b);
        return ignoringCase != 0 ? ignoringCase < 0 : a.compare(b) < 0;
    });
    // "Default" is never a file, since validName rejects it, so it appears only once, here at the
    // front.
    names.insert(0, defaultName);
    return names;
}

bool KestrunePresetManager::load(const juce::String& name)
{
    const juce::ScopedLock lock(presetLock);
    if (name == defaultName)
        return initialise();
    // loadFile has already set the name, baseline and managed flag and notified the host; a file
    // found by isUserPreset always comes out managed there.
    if (! isUserPreset(name) || ! loadFile(fileFor(name)))
        return false;

    currentPresetName = name;
    rebaseline();
    return true;
}

bool KestrunePresetManager::loadFile(const juce::File& file)
{
    const juce::ScopedLock lock(presetLock);
    juce::MemoryBlock data;
    if (! kestrune::readWholeFile(file, data)
        || ! instrument.restoreState(data.getData(), static_cast<int>(data.getSize())))
        return false;

    const auto name = file.getFileNameWithoutExtension();
    // Only a file exactly where fileFor would put it, under a valid name, counts as managed; any
    // other file is reported as "Imported".
    managed = file.getParentDirectory() == directory && file.getFileName() == name + extension && validName(name);
    currentPresetName = managed ? name : importedName;
    rebaseline();
    notifyHost();
    return true;
}

bool KestrunePresetManager::save(const juce::String& name, bool overwrite)
{
    const juce::ScopedLock lock(presetLock);
    if (! validName(name))
        return false;

    const auto file = fileFor(name);
    if (file.existsAsFile() && ! overwrite)
        return false;
    if (! directory.isDirectory() && ! directory.createDirectory().wasOk())
        return false;

    // saved stays free of preset attributes, like every other createPresetState tree, so it can
    // serve as the baseline; only the written copy carries the name and flags.
    const auto saved = instrument.createPresetState();
    auto document = saved.createCopy();
    document.setProperty(state::presetName, name, nullptr);
    document.setProperty(state::presetDirty, false, nullptr);
    document.setProperty(state::presetManaged, true, nullptr);

    juce::MemoryBlock bytes;
    state::wrap(document, bytes);
    // On a failed write the name, flags and baseline stay as they were.
    if (! kestrune::replaceWholeFile(file, bytes))
        return false;

    currentPresetName = name;
    managed = true;
    // The state just written, not a fresh capture: a change made meanwhile is not in the file.
    baseline = saved;
    forcedDirty = false;
    notifyHost();
    return true;
}

bool KestrunePresetManager::rename(const juce::String& from, const juce::String& to)
{
    const juce::ScopedLock lock(presetLock);
    // exists() also refuses a folder at the target name. A renamed current preset keeps its
    // baseline and managed flag.
    if (! isUserPreset(from) || ! validName(to) || fileFor(to).exists())
        return false;
    if (! fileFor(from).moveFileTo(fileFor(to)))
        return false;

    if (currentPresetName == from)
    {
        currentPresetName = to;
        notifyHost();
    }
    return true;
}

bool KestrunePresetManager::remove(const juce::String& name)
{
    const juce::ScopedLock lock(presetLock);
    if (! isUserPreset(name) || ! fileFor(name).deleteFile())
        return false;

    // The sound is unchanged but no file matches it any more, so it becomes "Imported" and stays
    // dirty until it is saved or another preset is loaded.
    if (currentPresetName == name && managed)
    {
        currentPresetName = importedName;
        forcedDirty = true;
        managed = false;
    }
    notifyHost();
    return true;
}

bool KestrunePresetManager::initialise()
{
    const juce::ScopedLock lock(presetLock);
    juce::MemoryBlock bytes;
    // The default goes through the same wrapped-document path as a preset file.
    state::wrap(defaultState, bytes);
    if (! instrument.restoreState(bytes.getData(), static_cast<int>(bytes.getSize())))
        return false;

    currentPresetName = defaultName;
    managed = false;
    rebaseline();
    notifyHost();
    return true;
}

void KestrunePresetManager::capture()
{
    // The baseline is shared with the host's state thread (isDirty), so it is replaced under the
    // lock; callers never hold sampleLock here, so the lock order is kept.
    const juce::ScopedLock lock(presetLock);
    rebaseline();
}

bool KestrunePresetManager::isDirty() const
{
    const juce::ScopedLock lock(presetLock);
    return differsFromBaseline(instrument.createPresetState());
}

bool KestrunePresetManager::differsFromBaseline(const juce::ValueTree& sound) const
{
    return forcedDirty || ! sound.isEquivalentTo(baseline);
}

void KestrunePresetManager::hostRestored(const juce::String& name, bool dirty, bool managedFlag)
{
    const juce::ScopedLock lock(presetLock);
    // rebaseline comes first, so a clean restore compares against the sound the host just
    // restored.
    currentPresetName = name.isEmpty() ? importedName : name;
    managed = managedFlag;
    rebaseline();

    if (! dirty)
        return;

    if (currentPresetName == defaultName)
    {
        // Comparing with the default sound lets a dirty Default become clean once its changes are
        // undone.
        baseline = defaultState.createCopy();
    }
    else if (managed && isUserPreset(currentPresetName))
    {
        // Compare later states with the preset as stored, so that undoing the changes by hand
        // makes the sound clean again.
        juce::MemoryBlock data;
        const auto xml = kestrune::readWholeFile(fileFor(currentPresetName), data)
                             ? state::unwrap(data.getData(), data.getSize())
                             : nullptr;
        // An unreadable file or data that is not a state document leaves no valid tree, and the
        // sound is then forced dirty.
        const auto stored = xml != nullptr ? state::restorableTree(*xml, [this](const juce::String& id) { return instrument.presetParameter(id); }) : juce::ValueTree();
        if (stored.isValid())
            baseline = stored;
        else
            forcedDirty = true;
    }
    else
    {
        // An imported or unmanaged preset has no stored sound to compare with, so it stays dirty
        // until saved or replaced.
        forcedDirty = true;
    }
}

juce::String KestrunePresetManager::currentName() const
{
    const juce::ScopedLock lock(presetLock);
    return currentPresetName;
}

bool KestrunePresetManager::isManaged() const
{
    const juce::ScopedLock lock(presetLock);
    return managed;
}

KestrunePresetManager::Current KestrunePresetManager::current() const
{
    const juce::ScopedLock lock(presetLock);
    return { currentPresetName, managed };
}

KestrunePresetManager::Snapshot KestrunePresetManager::snapshot() const
{
    const juce::ScopedLock lock(presetLock);
    auto sound = instrument.createPresetState();
    // The flag comes from the same tree that is returned, so sound and dirty always agree.
    const bool dirty = differsFromBaseline(sound);
    return { std::move(sound), currentPresetName, dirty, managed };
}

void KestrunePresetManager::rebaseline()
{
    // Takes no lock itself; every caller already holds presetLock.
    baseline = instrument.createPresetState();
    forcedDirty = false;
}

void KestrunePresetManager::notifyHost()
{
    // Always called with presetLock held, so presetChanged runs under it.
    instrument.presetChanged();
}

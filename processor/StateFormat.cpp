/*
 * Converts the processor's state to and from the document the host stores: the parameters plus,
 * for each layer, a sample reference given both as an absolute path and as a library-relative
 * path. Saving copies the parameter tree and rewrites its identifiers with documentId. It then
 * adds the preset name and the dirty and managed flags from the preset manager's snapshot, or
 * leaves them out when there is no manager. Loading unwraps the document, builds a tree the
 * parameters accept, maps identifiers back with treeId and then reloads each layer's sample.
 * Sample fields are read and written under sampleLock, while library lookups and file loading
 * happen outside it.
 */
#include "processor/KestruneProcessor.h"

#include "library/StateDocument.h"

namespace state = kestrune::state;

juce::ValueTree KestruneProcessor::createPresetState()
{
    // Preset bookkeeping is removed so the tree describes only the sound; getStateInformation adds
    // it back from the manager's snapshot.
    auto tree = parameters.copyState();
    for (const auto& attribute : { state::presetName, state::presetDirty, state::presetManaged })
        tree.removeProperty(attribute, nullptr);
    // The document names parameters by identifier in every format.
    for (auto child : tree)
        child.setProperty(state::idProperty, documentId(child[state::idProperty].toString()), nullptr);

    for (int layer = 0; layer < kestrune::numLayers; ++layer)
    {
        SampleLibraries::Reference reference;
        juce::String path;
        bool hasSample = false;
        {
            // The three fields are copied together under the lock so they describe the same
            // moment; the library lookup below runs after the lock is released.
            const juce::ScopedLock lock(sampleLock);
            reference = sampleReferences[layer];
            path = samplePaths[layer];
            hasSample = samples[layer] != nullptr;
        }

        // A file loaded by absolute path is saved library-relative once a library holds it.
        if (hasSample && reference.library.isEmpty() && juce::File::isAbsolutePath(path))
            if (auto found = libraries.makeReference(juce::File(path)); found.library.isNotEmpty())
                reference = found;

        // All three attributes are written for every layer, empty when unused, so restoring such a
        // state retires whatever that layer held.
        tree.setProperty(state::sampleAttribute(layer), reference.absolutePath, nullptr);
        tree.setProperty(state::libraryAttribute(layer), reference.library, nullptr);
        tree.setProperty(state::relativeAttribute(layer), reference.relativePath, nullptr);
    }
    return tree;
}

void KestruneProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    // Without a preset manager the state carries no preset name or flags.
    if (presetManager == nullptr)
    {
        state::wrap(createPresetState(), destData);
        return;
    }

    // Name, flags and sound come from the same snapshot call, so a host saving while presets
    // change gets a matching set.
    auto snapshot = presetManager->snapshot();
    snapshot.sound.setProperty(state::presetName, snapshot.name, nullptr);
    snapshot.sound.setProperty(state::presetDirty, snapshot.dirty, nullptr);
    snapshot.sound.setProperty(state::presetManaged, snapshot.managed, nullptr);
    state::wrap(snapshot.sound, destData);
}

void KestruneProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // The success flag is dropped because the host callback returns nothing.
    restoreHostState(data, sizeInBytes);
}

bool KestruneProcessor::restoreHostState(const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 0)
        return false;
    const auto xml = state::unwrap(data, static_cast<size_t>(sizeInBytes));
    if (xml == nullptr || ! xml->hasTagName(state::rootType.toString()))
        return false;

    const auto name = xml->getStringAttribute(state::presetName);
    const bool dirty = xml->getBoolAttribute(state::presetDirty, false);
    // States saved before the flag existed: a named preset other than the two built-in names
    // was a file in the preset folder.
    const bool managed = xml->getBoolAttribute(state::presetManaged,
                                               name.isNotEmpty() && name != "Default" && name != "Imported");

    // restoreState unwraps the data again. The preset manager hears of the restore only after
    // parameters and samples are in place, and not at all if the restore fails.
    if (! restoreState(data, sizeInBytes))
        return false;
    if (presetManager != nullptr)
        presetManager->hostRestored(name, dirty, managed);
    // Values the state left as they were are news to a host that has not heard them yet.
    announceParameterValuesToLv2Host();
    return true;
}

bool KestruneProcessor::restoreState(const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 0)
        return false;
    const auto xml = state::unwrap(data, static_cast<size_t>(sizeInBytes));
    if (xml == nullptr)
        return false;
    // restorableTree gets a lookup from identifier to parameter; an invalid tree leaves parameters
    // and samples untouched.
    auto tree = state::restorableTree(*xml, [this](const juce::String& id) { return parameter(id); });
    if (! tree.isValid())
        return false;

    // Identifiers go from document form back through treeId before replaceState, the opposite
    // direction to documentId in createPresetState.
    for (auto child : tree)
        child.setProperty(state::idProperty, treeId(child[state::idProperty].toString()), nullptr);
    // Parameters are replaced before any sample loads, so a sample that later fails to load does
    // not change the true result.
    parameters.replaceState(tree);

    for (int layer = 0; layer < kestrune::numLayers; ++layer)
    {
        const SampleLibraries::Reference reference { tree[state::libraryAttribute(layer)].toString(),
                                                     tree[state::relativeAttribute(layer)].toString(),
                                                     tree[state::sampleAttribute(layer)].toString() };
        const auto file = libraries.resolve(reference);   // touches the disk: outside the lock

        {
            const juce::ScopedLock lock(sampleLock);
            sampleReferences[layer] = reference;
            retireSampleLocked(layer);
            // The shown path is library/relative for library references, e.g. library Drums with
            // relative path kick.wav gives Drums/kick.wav; otherwise it is the absolute path.
            samplePaths[layer] = reference.library.isNotEmpty() ? reference.library + "/" + reference.relativePath
                                                                : reference.absolutePath;
        }

        // An unresolved reference leaves the layer empty but keeps the reference, so a later save
        // writes it out again.
        if (file != juce::File())
            loadSample(layer, file, false);
    }
    return true;
}

void KestruneProcessor::presetChanged()
{
    // Preset name and flags live outside the parameters, so the host is told that non-parameter
    // state changed.
    updateHostDisplay(juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged(true));
}

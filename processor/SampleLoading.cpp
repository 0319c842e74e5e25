/*
 * Loads audio files into immutable Sample records and manages their lifetime across threads.
 * loadSample opens only regular files and vets each reader with acceptsReader. It decodes the
 * audio and its overview peaks in cache-sized stretches and reads the embedded loop. When the user
 * picked the file, it also resets the layer's bounds parameters to match. It then swaps the new
 * sample in under sampleLock and moves the old one to retiredSamples. collectRetiredSamples later
 * frees, outside the lock, retired samples that no voice still holds. The remaining methods read a
 * layer's record under the lock, step to the next loadable file in the folder, or pick out the
 * published playhead words that belong to a given sample.
 */
#include "processor/KestruneProcessor.h"

#include "processor/DisplayId.h"
#include "processor/EmbeddedLoop.h"
#include "processor/LargePages.h"
#include "processor/PlayheadWord.h"

#include <atomic>
#include <filesystem>

namespace
{
// Only regular files are opened: a FIFO or a device named in a state or a folder would block
// or stream forever.
bool isRegularFile(const juce::File& file)
{
    // The error_code overload does not throw: a missing or unreadable path simply counts as not
    // regular.
    std::error_code error;
    return std::filesystem::is_regular_file(file.getFullPathName().toStdString(), error);
}

std::unique_ptr<juce::AudioFormatReader> openReader(juce::AudioFormatManager& formats, const juce::File& file)
{
    if (! isRegularFile(file))
        return nullptr;
    // A file that no registered format recognises gives a null reader, which acceptsReader
    // rejects.
    return std::unique_ptr<juce::AudioFormatReader>(formats.createReaderFor(file));
}

// An uncompressed file whose header promises more audio than the file holds is truncated or
// corrupt; JUCE would pad it with silence (and allocate for the promised length).
bool promisesMoreThanItHolds(const juce::AudioFormatReader& reader, const juce::File& file)
{
    // Only these two uncompressed formats are checked, since for compressed formats the file size
    // says nothing about the frame count.
    const auto& format = reader.getFormatName();
    if (format != "WAV file" && format != "AIFF file")
        return false;

    // Counts only audio bytes: for example, 44100 frames × 2 channels × 16 bits / 8 = 176400
    // bytes, and a file smaller than that is rejected.
    const auto bytes = static_cast<double>(reader.lengthInSamples) * reader.numChannels * reader.bitsPerSample / 8.0;
    return bytes > static_cast<double>(file.getSize());
}

// Decodes the whole file into sample.audio and computes the overview, a few overview buckets at a
// time: each stretch is converted and scanned while it is still in the cache, instead of the whole
// file passing through memory three times (decoding, conversion to float, overview).
bool readWithPeaks(juce::AudioFormatReader& reader, KestruneProcessor::Sample& sample)
{
    const auto length = static_cast<juce::int64>(sample.audio.getNumSamples());
    constexpr auto points = static_cast<juce::int64>(kestrune::overviewPoints);
    constexpr juce::int64 stretch = 16384;   // frames at least per read, when the file has them
    // Bucket i covers frames edge(i) up to edge(i + 1). Integer division spreads any remainder
    // across the buckets, and the last edge is exactly length.
    const auto edge = [length](juce::int64 i) { return static_cast<int>(i * length / points); };

    for (juce::int64 first = 0; first < points;)
    {
        juce::int64 last = first;
        // Gathers whole buckets until they span at least stretch frames. With buckets of 1000
        // frames, buckets first .. first + 16 are read together (17000 frames).
        while (last + 1 < points && edge(last + 1) - edge(first) < stretch)
            ++last;
        const int from = edge(first);
        const int to = edge(last + 1);
        // The destination offset equals the file offset, so each stretch lands in place. When the
        // file has fewer frames than points, empty stretches are skipped without a read.
        if (to > from && ! reader.read(&sample.audio, from, to - from, from, true, true))
            return false;

        for (auto i = first; i <= last; ++i)
        {
            const int start = edge(i);
            const int end = edge(i + 1);
            float peak = 0.0f;
            for (int channel = 0; channel < sample.audio.getNumChannels(); ++channel)
                if (end > start)
                    peak = std::max(peak, sample.audio.getMagnitude(channel, start, end - start));
            // Each bucket's peak is the largest magnitude over all kept channels; an empty bucket
            // stays at 0.
            sample.peaks[static_cast<size_t>(i)] = peak;
        }
        first = last + 1;
    }
    return true;
}
} // namespace

bool KestruneProcessor::acceptsReader(const juce::AudioFormatReader* reader, const juce::File& file) const
{
    // Rejects a null reader, a file with no channels or no sample rate, a frame count outside the
    // engine's limits, and a truncated WAV or AIFF.
    return reader != nullptr && reader->numChannels >= 1
        && reader->lengthInSamples >= kestrune::minSampleFrames
        && reader->lengthInSamples <= kestrune::maxSampleFrames && reader->sampleRate > 0.0
        && ! promisesMoreThanItHolds(*reader, file);
}

bool KestruneProcessor::loadSample(int layer, const juce::File& file, bool userInitiated)
{
    if (layer < 0 || layer >= kestrune::numLayers)
        return false;

    // Frees samples that voices have let go of before another one is allocated.
    collectRetiredSamples();

    auto reader = openReader(formatManager, file);
    if (! acceptsReader(reader.get(), file))
    {
        // A failed restore or reload empties the layer but keeps its path, so the layer still
        // reports the file it lacks. A failed pick by the user leaves the current sample in place.
        if (! userInitiated)
        {
            const juce::ScopedLock lock(sampleLock);
            retireSampleLocked(layer);
            samplePaths[layer] = file.getFullPathName();
        }
        return false;
    }

    auto sample = std::make_shared<Sample>();
    // Display ids let getPlayheads match the published words to this exact sample, even after the
    // layer is reloaded.
    static std::atomic<std::uint32_t> nextDisplayId { 1 };   // shared by every instance in the process
    sample->displayId = kestrune::takeDisplayId(nextDisplayId);

    const auto frames = static_cast<int>(reader->lengthInSamples);
    // At most two channels are kept; any further channels of the file are not read.
    sample->audio.setSize(static_cast<int>(std::min(reader->numChannels, 2u)), frames);
    // the decoding touches this memory first; a ten-minute file is some fifty thousand pages
    for (int channel = 0; channel < sample->audio.getNumChannels(); ++channel)
        kestrune::preferLargePages(sample->audio.getReadPointer(channel), static_cast<std::size_t>(frames) * sizeof(float));
    // On a read failure the new sample is dropped and the layer's current sample is left
    // untouched.
    if (! readWithPeaks(*reader, *sample))
        return false;

    sample->sampleRate = reader->sampleRate;
    sample->file = file;

    // Copied, because the reader is released before the metadata is used below.
    const auto metadata = reader->metadataValues;
    const auto loop = kestrune::EmbeddedLoop::fromMetadata(metadata, reader->lengthInSamples);
    sample->loopStart = loop.start;
    sample->loopEnd = loop.end;
    sample->loopMode = loop.mode;
    sample->hasLoop = loop.hasLoop;
    reader.reset();

    SampleLibraries::Reference reference;
    if (userInitiated)
    {
        // A user's pick resets the playback range to the whole file and the loop to the embedded
        // one, so hasEditedSampleBounds then reports false.
        setParam(layer, "playstart", 0.0f);
        setParam(layer, "playend", 1.0f);
        setParam(layer, "start", sample->loopStart);
        setParam(layer, "end", sample->loopEnd);
        setParam(layer, "loop", sample->hasLoop ? 1.0f : 0.0f);
        setParam(layer, "loopmode", static_cast<float>(sample->loopMode));
        // The root key changes only when the file names a unity note, and it is clamped to 0..127.
        if (metadata.containsKey("MidiUnityNote"))
            setParam(layer, "root", static_cast<float>(juce::jlimit(0, 127, metadata["MidiUnityNote"].getIntValue())));
        reference = libraries.makeReference(file);
    }

    {
        // The new sample replaces the old one under the lock. The old one is retired rather than
        // freed, because a voice may still be playing it.
        const juce::ScopedLock lock(sampleLock);
        retireSampleLocked(layer);
        samples[layer] = std::move(sample);
        samplePaths[layer] = file.getFullPathName();
        // A load that was not the user's keeps the layer's reference, which is what
        // reloadMissingSamples resolved it from.
        if (userInitiated)
            sampleReferences[layer] = reference;
    }

    if (userInitiated)
        updateHostDisplay(ChangeDetails().withNonParameterStateChanged(true));
    return true;
}

// The caller gets its own shared_ptr, so the sample stays alive while it is used, even if the
// layer is reloaded meanwhile.
std::shared_ptr<const KestruneProcessor::Sample> KestruneProcessor::getSample(int layer) const
{
    const juce::ScopedLock lock(sampleLock);
    return samples[layer];
}

juce::String KestruneProcessor::getPath(int layer) const
{
    const juce::ScopedLock lock(sampleLock);
    return samplePaths[layer];
}

SampleLibraries::Reference KestruneProcessor::getReference(int layer) const
{
    const juce::ScopedLock lock(sampleLock);
    return sampleReferences[layer];
}

// The caller must hold sampleLock. An empty layer adds nothing to retiredSamples.
void KestruneProcessor::retireSampleLocked(int layer)
{
    if (samples[layer] != nullptr)
        retiredSamples.push_back(std::move(samples[layer]));
    samples[layer].reset();
}

void KestruneProcessor::collectRetiredSamples()
{
    std::vector<std::shared_ptr<const Sample>> unused;
    {
        const juce::ScopedLock lock(sampleLock);
        for (auto& retired : retiredSamples)
            if (retired.use_count() == 1)
                unused.push_back(std::move(retired));
        // The entries moved out above are now null, and erasing them compacts the list.
        retiredSamples.erase(std::remove(retiredSamples.begin(), retiredSamples.end(), nullptr),
                             retiredSamples.end());
    }
    // unused goes out of scope here, outside the lock: the samples are freed on this thread.
}

// Only empty layers are retried. The reference is copied under the lock, but it is resolved and
// loaded outside it, since loading takes the lock itself.
void KestruneProcessor::reloadMissingSamples()
{
    for (int layer = 0; layer < kestrune::numLayers; ++layer)
    {
        SampleLibraries::Reference reference;
        {
            const juce::ScopedLock lock(sampleLock);
            if (samples[layer] != nullptr)
                continue;
            reference = sampleReferences[layer];
        }

        const auto file = libraries.resolve(reference);
        // An unresolved reference gives the empty File, and nothing is loaded; loading as not
        // user-initiated leaves the layer's parameters as they are.
        if (file != juce::File())
            loadSample(layer, file, false);
    }
}

bool KestruneProcessor::hasEditedSampleBounds(int layer) const
{
    const auto sample = getSample(layer);

    float tolerance = 1e-7f;
    float referenceStart = 0.0f, referenceEnd = 1.0f;
    bool referenceLoop = false;
    int referenceMode = 0;

    if (sample != nullptr)
    {
        // A quarter of one frame as a fraction of the length: 1000 frames give 0.00025. The 1e-7
        // floor applies to very long files.
        tolerance = std::max(0.25f / static_cast<float>(sample->audio.getNumSamples()), 1e-7f);
        referenceStart = sample->loopStart;
        referenceEnd = sample->loopEnd;
        referenceLoop = sample->hasLoop;
        referenceMode = sample->loopMode;
    }
    else if (getPath(layer).isEmpty())
    {
        return false;
    }

    return std::abs(param(layer, "playstart")) > tolerance
        || std::abs(param(layer, "playend") - 1.0f) > tolerance
        || std::abs(param(layer, "start") - referenceStart) > tolerance
        || std::abs(param(layer, "end") - referenceEnd) > tolerance
        || (param(layer, "loop") >= 0.5f) != referenceLoop
        || static_cast<int>(param(layer, "loopmode")) != referenceMode;
}

juce::File KestruneProcessor::adjacentSample(int layer, int direction)
{
    const auto sample = getSample(layer);
    if (direction == 0 || sample == nullptr)
        return {};

    const auto current = sample->file;
    const auto folder = current.getParentDirectory();
    if (! folder.isDirectory())
        return {};

    juce::StringArray extensions;
    for (auto* format : formatManager)
        extensions.addArray(format->getFileExtensions());

    juce::Array<juce::File> files;
    for (const auto& file : folder.findChildFiles(juce::File::findFiles | juce::File::ignoreHiddenFiles, false, "*",
                                                  juce::File::FollowSymlinks::yes))
        if (extensions.contains(file.getFileExtension(), true))
            files.add(file);

    if (files.isEmpty())
        return {};

    // Orders natural and case-insensitive by file name, with the full path breaking ties, so that
    // no two distinct files compare equal.
    const auto less = [](const juce::File& a, const juce::File& b) {
        const int byName = a.getFileName().compareNatural(b.getFileName(), false);
        return byName != 0 ? byName < 0 : a.getFullPathName().compare(b.getFullPathName()) < 0;
    };
    std::sort(files.begin(), files.end(), less);

    const int count = files.size();
    // lower_bound finds the current file's place even if it has left the folder. d steps past the
    // file itself: among a, b, c with b current, n is 1 and d is 2.
    const int n = static_cast<int>(std::lower_bound(files.begin(), files.end(), current, less) - files.begin());
    const int d = n < count && files[n] == current ? n + 1 : n;
    const int step = direction < 0 ? -1 : 1;

    // Going forward starts just after the current file, going back just before it; for a, b, c
    // with b current, that is c or a.
    int i = direction < 0 ? n - 1 : d;
    for (int attempt = 0; attempt < count; ++attempt, i += step)
    {
        // Wraps in both directions: -1 becomes count - 1 and count becomes 0.
        i = ((i % count) + count) % count;
        if (files[i] == current)
            continue;
        // Each candidate passes the same test as loadSample, so only files that would load are
        // offered. If every try fails, the empty File is returned.
        const auto reader = openReader(formatManager, files[i]);
        if (acceptsReader(reader.get(), files[i]))
            return files[i];
    }
    return {};
}

KestruneProcessor::Playheads KestruneProcessor::getPlayheads(const Sample& sample) const
{
    Playheads result {};
    // A sample with display id 0 is matched by no slot, and every playhead is reported inactive.
    if (sample.displayId == 0)
        return result;

    for (size_t slot = 0; slot < playheads.size(); ++slot)
    {
        const auto fields = kestrune::playhead::unpack(playheads[slot].load(std::memory_order_relaxed));
        // The word holds only the id's low bits, so the sample's id is masked the same way before
        // comparing.
        if (fields.displayId != (sample.displayId & kestrune::displayIdMask))
            continue;
        // Slots that belong to other samples, or are silent, stay at their default: inactive.
        result[slot] = { fields.position, fields.crossfadePosition, fields.crossfadeMix, fields.level, true };
    }
    return result;
}

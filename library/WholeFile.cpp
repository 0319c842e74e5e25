#include "library/WholeFile.h"

#include "engine/KestruneConstants.h"

#include <cstdio>
#include <filesystem>

namespace kestrune
{
bool readWholeFile(const juce::File& file, juce::MemoryBlock& data)
{
    std::error_code error;
    const std::filesystem::path path(file.getFullPathName().toStdString());
    if (! std::filesystem::is_regular_file(path, error))
        return false;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > maxDocumentBytes)
        return false;

    juce::FileInputStream in(file);
    if (in.failedToOpen())
        return false;

    data.setSize(static_cast<size_t>(size));
    // A file that grows while it is read is cut at the size seen above; one that shrinks fails.
    return size == 0 || in.read(data.getData(), static_cast<int>(size)) == static_cast<int>(size);
}

bool replaceWholeFile(const juce::File& file, const void* data, size_t size)
{
    if (file.isDirectory())
        return false;

    // Hidden, and with an extension of its own, so that a temporary file left behind by a crash
    // is never listed as a preset.
    const auto temporary = file.getSiblingFile("." + file.getFileName() + ".part-"
                                               + juce::String::toHexString(juce::Random().nextInt64()));
    const juce::TemporaryFile guard(file, temporary);   // deletes the temporary file in every case

    {
        // Unbuffered, so that the result of write() covers every byte.
        juce::FileOutputStream out(temporary, 0);
        if (out.failedToOpen())
            return false;
        if (size > 0 && ! out.write(data, size))
            return false;
        out.flush();   // also syncs to the disk
        if (out.getStatus().failed())
            return false;
    }

    return std::rename(temporary.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0;
}

bool replaceWholeFile(const juce::File& file, const juce::MemoryBlock& data)
{
    return replaceWholeFile(file, data.getData(), data.getSize());
}
} // namespace kestrune

/*
 * Checks an input path and reads it whole. inputFileProblem returns the first reason the file is
 * unsuitable; readInputFile adds a size limit and the read itself and throws one RenderError.
 */
#include "tools/render/InputFiles.h"

#include "tools/render/RenderError.h"

#include <filesystem>

namespace kestrune::render
{
juce::String inputFileProblem(const juce::File& file)
{
    if (file.isDirectory())
        return "it is a folder";
    if (! file.exists())
        return "it does not exist";

    std::error_code error;
    // This overload reports errors through the error code instead of throwing, and it follows
    // symbolic links, so a link to a regular file passes.
    if (! std::filesystem::is_regular_file(file.getFullPathName().toStdString(), error))
        return "it is not a regular file";
    if (! file.hasReadAccess())
        return "it cannot be read";
    return {};
}

juce::MemoryBlock readInputFile(const juce::File& file, const juce::String& what, juce::int64 maxBytes)
{
    auto problem = inputFileProblem(file);
    // The size is checked before loading, so an oversized file is never read.
    if (problem.isEmpty() && file.getSize() > maxBytes)
        problem = "it is too large";

    juce::MemoryBlock bytes;
    if (problem.isEmpty() && ! file.loadFileAsData(bytes))
        problem = "it cannot be read";

    if (problem.isNotEmpty())
        throw RenderError("cannot read " + what + " " + file.getFullPathName() + ": " + problem + ".");
    return bytes;
}
} // namespace kestrune::render

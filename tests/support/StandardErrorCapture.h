#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <unistd.h>

namespace kestrune::test
{
// Sends the process's standard error into a file until finish(), so that what a loaded plug-in
// (with its own JUCE, whose assertion failures go there) wrote can be read back.
class StandardErrorCapture
{
public:
    explicit StandardErrorCapture(const juce::File& file) : target(file)
    {
        std::fflush(stderr);
        saved = dup(STDERR_FILENO);
        if (FILE* redirected = std::fopen(file.getFullPathName().toRawUTF8(), "w"))
        {
            dup2(fileno(redirected), STDERR_FILENO);
            std::fclose(redirected);
        }
    }

    // Restores standard error and returns what was written to it.
    juce::String finish()
    {
        std::fflush(stderr);
        if (saved >= 0)
        {
            dup2(saved, STDERR_FILENO);
            close(saved);
            saved = -1;
        }
        return target.loadFileAsString();
    }

    ~StandardErrorCapture() { finish(); }

private:
    juce::File target;
    int saved = -1;
};
} // namespace kestrune::test

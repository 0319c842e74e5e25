#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

#include <functional>

namespace kestrune::test
{
// A program built next to the tests, such as "kestrune-render": the empty File when there is none.
juce::File findBuiltTool(const juce::String& name);

struct ToolRun
{
    int exitCode = -1;
    juce::String out;
    juce::String err;   // without the version banner that debug builds of JUCE print

    // The lines of standard error that the program itself wrote.
    juce::StringArray errorLines() const;
};

// Runs `program` with `arguments` in `workingDirectory`, standard output and error captured
// separately, standard input empty. The user's settings folder (sample libraries, presets) is
// replaced by workingDirectory/.config, so a run neither depends on nor touches the real one. `whileRunning` is called with the child's process id before
// it is waited for.
ToolRun runTool(const juce::File& program, const juce::StringArray& arguments, const juce::File& workingDirectory,
                const std::function<void(pid_t)>& whileRunning = {});
} // namespace kestrune::test

// kestrune-snapshot: writes a PNG picture of the Kestrune editor without a DAW.
#include "tools/snapshot/SnapshotCommand.h"

#include <juce_events/juce_events.h>

int main(int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add(juce::String::fromUTF8(argv[i]));

    return kestrune::snapshot::runSnapshotCommand(arguments, stdout, stderr);
}

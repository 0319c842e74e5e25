// kestrune-render: renders MIDI through the Kestrune instrument without a DAW.
#include "tools/render/RenderCommand.h"

#include <juce_events/juce_events.h>

int main(int argc, char* argv[])
{
    // Hosting a plug-in needs JUCE's message thread: this one.
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add(juce::String::fromUTF8(argv[i]));

    return kestrune::render::runRenderCommand(arguments, stdout, stderr);
}

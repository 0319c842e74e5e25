// kestrune-demo: writes the project's demo material into a folder.
#include "tools/demo/DemoMaterial.h"

#include <juce_events/juce_events.h>

#include <cstdio>

// Exactly one argument that does not begin with a dash names the folder; anything else prints the
// usage, to stdout with exit code 0 only for --help, otherwise to stderr with exit code 2.
int main(int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;

    if (argc != 2 || juce::String(argv[1]).startsWith("-"))
    {
        std::fputs("Usage: kestrune-demo FOLDER\n"
                   "Writes kestrune-demo-tone.wav (a looped tone, root key A3) and kestrune-demo-phrase.mid into FOLDER.\n",
                   argc == 2 && juce::String(argv[1]) == "--help" ? stdout : stderr);
        return argc == 2 && juce::String(argv[1]) == "--help" ? 0 : 2;
    }

    // A relative folder is resolved against the working directory.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(argv[1]));
    if (! folder.createDirectory())
    {
        std::fprintf(stderr, "kestrune-demo: cannot create the folder %s.\n", folder.getFullPathName().toRawUTF8());
        return 2;
    }

    const auto tone = folder.getChildFile("kestrune-demo-tone.wav");
    const auto phrase = folder.getChildFile("kestrune-demo-phrase.mid");
    // Both writers run while the list is built, before either result is checked; the first
    // failure, tone before phrase, decides the message and exit code 2.
    for (const auto& [file, written] : { std::pair { tone, kestrune::demo::writeTone(tone) },
                                         std::pair { phrase, kestrune::demo::writePhrase(phrase) } })
        if (! written)
        {
            std::fprintf(stderr, "kestrune-demo: cannot write %s.\n", file.getFullPathName().toRawUTF8());
            return 2;
        }

    // On success the two absolute paths go to stdout, one per line.
    std::printf("%s\n%s\n", tone.getFullPathName().toRawUTF8(), phrase.getFullPathName().toRawUTF8());
    return 0;
}

// Arbitrary bytes as the library registry file: reading it and resolving through it must work or
// fail quietly. (Writes are left out: each one syncs to the disk, which would dominate the run.)

#include "library/SampleLibraries.h"

namespace
{
struct Harness
{
    juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getNonexistentChildFile("kestrune-fuzz-registry", "", false);
    SampleLibraries libraries { folder.getChildFile("SampleLibraries.xml") };

    Harness() { folder.createDirectory(); }
    ~Harness() { folder.deleteRecursively(); }
};

Harness& harness()
{
    static Harness instance;
    return instance;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto& h = harness();
    if (! h.libraries.getSettingsFile().replaceWithData(data, size))
        return 0;

    const auto entries = h.libraries.entries();
    for (const auto& entry : entries)
    {
        h.libraries.makeReference(entry.folder.getChildFile("kick.wav"));
        h.libraries.resolve({ entry.name, "kick.wav", "" });
        h.libraries.resolve({ entry.name, "../x.wav", entry.folder.getFullPathName() });
    }
    h.libraries.remove("none");   // reads, finds nothing to remove, writes nothing
    return 0;
}

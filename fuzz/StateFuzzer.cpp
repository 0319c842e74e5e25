// Arbitrary bytes as a host state: setStateInformation must ignore or apply them without crashing,
// hanging or leaving a non-finite parameter value, and the next save must work.

#include "processor/KestruneProcessor.h"
#include "library/PresetManager.h"

#include <cmath>
#include <cstdlib>

namespace
{
struct Harness
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getNonexistentChildFile("kestrune-fuzz-state", "", false);
    std::unique_ptr<KestruneProcessor> processor;

    Harness()
    {
        folder.getChildFile("library").createDirectory();
        processor = std::make_unique<KestruneProcessor>(folder.getChildFile("SampleLibraries.xml"),
                                                        folder.getChildFile("Presets"));
        processor->libraries.add("Lib", folder.getChildFile("library"));
        processor->getPresetManager()->save("Saved", false);
    }

    ~Harness() { processor.reset(); folder.deleteRecursively(); }

    void restore(const void* data, size_t size)
    {
        processor->setStateInformation(data, static_cast<int>(size));
        for (auto* parameter : processor->getParameters())
            if (! std::isfinite(parameter->getValue()))
                std::abort();
        juce::MemoryBlock saved;
        processor->getStateInformation(saved);
    }
};

Harness& harness()
{
    static Harness instance;
    return instance;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;

    // The bytes as a whole blob, and as the XML text of a well-wrapped one, so that text-like
    // inputs reach the document reader directly.
    harness().restore(data, size);

    juce::MemoryBlock wrapped;
    juce::MemoryOutputStream out(wrapped, false);
    out.writeInt(0x21324356);
    out.writeInt(static_cast<int>(size));
    out.write(data, size);
    out.writeByte(0);
    out.flush();
    harness().restore(wrapped.getData(), wrapped.getSize());
    return 0;
}

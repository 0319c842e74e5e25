/*
 * Adapts the in-process KestruneProcessor to the RenderBackend interface. The backend owns the
 * processor, parameter handles are indices into its parameter list, and prepare, process and
 * release forward to the processor's own calls.
 */
#include "tools/render/RenderBackend.h"

#include "tools/render/RenderError.h"

namespace kestrune::render
{
namespace
{
class BuiltInBackend final : public RenderBackend
{
public:
    explicit BuiltInBackend(std::unique_ptr<KestruneProcessor> p) : processor(std::move(p)) {}

    int findParameter(const juce::String& id, const juce::String& option) override
    {
        const auto& all = processor->getParameters();
        // A linear search by paramID that skips parameters without an identifier; the first
        // match's index is the handle setParameter indexes with.
        for (int i = 0; i < all.size(); ++i)
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(all[i]); withId != nullptr && withId->paramID == id)
                return i;
        throw RenderError(option + ": there is no parameter with the identifier \"" + id + "\".");
    }

    // As a host's automation arrives: the value is set and the processor's listeners hear of it.
    void setParameter(int handle, const ParameterValue& value) override
    {
        // Takes the normalised value, where the CLAP and LV2 back-ends take the plain one.
        processor->getParameters()[handle]->setValueNotifyingHost(value.normalised);
    }

    void prepare(double sampleRate, int blockSize) override
    {
        // Non-realtime mode, rate and block size are set before prepareToPlay, so the processor
        // sees them while it prepares.
        processor->setNonRealtime(true);
        processor->setRateAndBufferSizeDetails(sampleRate, blockSize);
        processor->prepareToPlay(sampleRate, blockSize);
    }

    void process(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        processor->processBlock(buffer, midi);
    }

    void release() override
    {
        processor->releaseResources();
    }

private:
    std::unique_ptr<KestruneProcessor> processor;
};
} // namespace

std::unique_ptr<RenderBackend> makeBuiltInBackend(std::unique_ptr<KestruneProcessor> processor)
{
    return std::make_unique<BuiltInBackend>(std::move(processor));
}
} // namespace kestrune::render

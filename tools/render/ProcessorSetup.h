#pragma once

#include "processor/KestruneProcessor.h"
#include "tools/render/RenderOptions.h"

#include <memory>

namespace kestrune::render
{
// A parameter of the built-in processor and a --set value converted to its 0..1 range.
struct ResolvedSetting
{
    juce::RangedAudioParameter* parameter = nullptr;
    float normalised = 0.0f;
};

// Finds the parameter a setting names and checks the value against its range. Throws
// RenderError naming the option.
ResolvedSetting resolveSetting(KestruneProcessor& processor, const ParameterSetting& setting);

// A folder name under the system's temporary folder for the built-in processor's presets. The
// renderer never saves a preset, so the folder is normally never created; if it is, it goes
// with this object.
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();
    const juce::File& folder() const noexcept { return location; }

private:
    juce::File location;
    JUCE_DECLARE_NON_COPYABLE(ScratchFolder)
};

// The built-in processor as the options describe it: the preset restored as a host restores
// state, then the samples loaded as a user loads them, then the --set values. The user's sample
// library registry is used (read only), so that library-relative samples in presets resolve as
// they do in the plug-in; presets go to presetFolder. Throws RenderError.
std::unique_ptr<KestruneProcessor> createConfiguredProcessor(const RenderOptions& options,
                                                             const juce::File& presetFolder);
} // namespace kestrune::render

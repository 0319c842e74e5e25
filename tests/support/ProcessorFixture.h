#pragma once

#include "processor/KestruneProcessor.h"
#include "support/Fixtures.h"

#include <memory>

namespace kestrune::test
{
// A processor whose registry and preset folder live in a temporary folder, never the user's.
struct ProcessorFixture
{
    TempFolder temp;
    std::unique_ptr<KestruneProcessor> processor = makeProcessor(temp);

    static std::unique_ptr<KestruneProcessor> makeProcessor(const TempFolder& folder)
    {
        return std::make_unique<KestruneProcessor>(folder.file("settings/SampleLibraries.xml"),
                                                   folder.file("settings/Presets"));
    }
};
} // namespace kestrune::test

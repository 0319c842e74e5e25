#pragma once

// Loads the built Kestrune.clap as a host does. The plug-in carries its own JUCE, whose
// assertion failures go to standard error: the fixture reads that back and fails the test on
// any. The user's settings folder is swapped for a temporary one.
#include "hosting/clap/ClapHost.h"
#include "support/Fixtures.h"
#include "support/StandardErrorCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kestrune::test
{
class ClapModuleFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        setenv("XDG_CONFIG_HOME", temp.file("config").getFullPathName().toRawUTF8(), 1);
        const auto file = findBuiltArtefact("Kestrune.clap");
        ASSERT_TRUE(file.existsAsFile()) << "build Kestrune_CLAP first";
        capture = std::make_unique<StandardErrorCapture>(temp.file("stderr.txt"));
        module = clap::PluginModule::load(file, error);
        ASSERT_NE(module, nullptr) << error;
    }

    void TearDown() override
    {
        instances.clear();
        module.reset();
        if (capture != nullptr)
        {
            const auto written = capture->finish();
            EXPECT_FALSE(written.contains("JUCE Assertion failure")) << written;
        }
    }

    clap::HostedPlugin& create(clap::PluginModule::HostOptions options = {})
    {
        auto plugin = module->create("", options, error);
        EXPECT_NE(plugin, nullptr) << error;
        if (plugin == nullptr)
            throw std::runtime_error("no instance");
        instances.push_back(std::move(plugin));
        return *instances.back();
    }

    void destroy(clap::HostedPlugin& plugin)
    {
        instances.erase(std::remove_if(instances.begin(), instances.end(),
                                       [&plugin](const auto& owned) { return owned.get() == &plugin; }),
                        instances.end());
    }

    TempFolder temp;
    juce::String error;
    std::unique_ptr<StandardErrorCapture> capture;
    std::unique_ptr<clap::PluginModule> module;
    std::vector<std::unique_ptr<clap::HostedPlugin>> instances;
};
} // namespace kestrune::test

#pragma once

// What hosts see of the product. The VST3 module takes the same values from the build
// (cmake/KestrunePlugin.cmake); the CLAP plug-in, the tools and the tests take them from here.
namespace kestrune::identity
{
constexpr const char* pluginName = "Kestrune";
constexpr const char* manufacturerName = "Quenmoor Audio";
// The project's VERSION (CMakeLists.txt), which juce_add_plugin defines for the plug-in's code and
// kestrune_link_engine for everything linked with it: one version for every format and program.
constexpr const char* versionString = JucePlugin_VersionString;
constexpr const char* manufacturerCode = "Qnmr";
constexpr const char* pluginCode = "Kst1";

// Stored by CLAP hosts in their projects: never change it.
constexpr const char* clapId = "audio.quenmoor.kestrune";
constexpr const char* clapDescription = "Kestrune";

// Stored by LV2 hosts in their projects: never change it. The build gives JUCE's LV2 client the
// same URI (cmake/KestrunePlugin.cmake). A parameter's URI is this, ":" and its symbol
// (KestruneProcessor::lv2Symbol).
constexpr const char* lv2Uri = "https://quenmoor.audio/plugins/kestrune";
} // namespace kestrune::identity

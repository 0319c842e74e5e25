#pragma once

// What hosts see of the product. The VST3 module takes the same values from the build
// (cmake/KestrunePlugin.cmake); the CLAP plug-in and the tests take them from here. The version
// comes from the project's VERSION in CMakeLists.txt.
namespace kestrune::identity
{
constexpr const char* pluginName = "Kestrune";
constexpr const char* manufacturerName = "Quenmoor Audio";
constexpr const char* versionString = KESTRUNE_VERSION;
constexpr const char* manufacturerCode = "Qnmr";
constexpr const char* pluginCode = "Kst1";

// Stored by CLAP hosts in their projects: never change it.
constexpr const char* clapId = "audio.quenmoor.kestrune";
constexpr const char* clapDescription = "Kestrune";
} // namespace kestrune::identity

# The plug-in: one shared-code static library (JUCE plus every product source) and the VST3
# module, the LV2 bundle and the standalone application built from it. Everything else links the
# same library, so JUCE compiles once.

# LV2 hosts store the plug-in's URI in their projects: never change it. (Its parameters are named
# by KestruneProcessor::lv2Symbol.)
set(KESTRUNE_LV2_URI "https://quenmoor.audio/plugins/kestrune")
juce_add_plugin(Kestrune
    PRODUCT_NAME "Kestrune"
    COMPANY_NAME "Quenmoor Audio"
    BUNDLE_ID audio.quenmoor.kestrune
    VERSION ${PROJECT_VERSION}   # the one version of everything (plugin/Identity.h)
    PLUGIN_MANUFACTURER_CODE Qnmr
    PLUGIN_CODE Kst1
    IS_SYNTH TRUE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    VST3_CATEGORIES Instrument Synth
    LV2URI ${KESTRUNE_LV2_URI}
    FORMATS VST3 LV2 Standalone
    COPY_PLUGIN_AFTER_BUILD FALSE)

file(GLOB_RECURSE KESTRUNE_PRODUCT_SOURCES CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/engine/*.cpp"
    "${PROJECT_SOURCE_DIR}/processor/*.cpp"
    "${PROJECT_SOURCE_DIR}/library/*.cpp"
    "${PROJECT_SOURCE_DIR}/editor/*.cpp"
    "${PROJECT_SOURCE_DIR}/update/*.cpp")
target_sources(Kestrune PRIVATE ${KESTRUNE_PRODUCT_SOURCES})
# The renderer's batched and one-sample paths must round alike: no multiply-add fused by the
# compiler in one and not the other, whatever the target CPU.
set_source_files_properties(${KESTRUNE_PRODUCT_SOURCES} PROPERTIES COMPILE_OPTIONS "-ffp-contract=off")
# The update check asks the maker's web server. In builds with the tests it asks a closed port on
# this computer instead: the tests that open the editor through the VST3 and CLAP modules must not
# reach the network. install.sh builds without the tests.
if(KESTRUNE_BUILD_TESTS)
    set_source_files_properties("${PROJECT_SOURCE_DIR}/update/UpdateChecker.cpp"
        PROPERTIES COMPILE_DEFINITIONS KESTRUNE_UPDATE_SERVER_OFFLINE=1)
endif()
target_include_directories(Kestrune PUBLIC "${PROJECT_SOURCE_DIR}")
# JUCE's network code needs libcurl's declarations only: the library is opened at run time.
pkg_check_modules(KESTRUNE_CURL REQUIRED libcurl)
target_include_directories(Kestrune PRIVATE ${KESTRUNE_CURL_INCLUDE_DIRS})

target_compile_definitions(Kestrune
    PUBLIC
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=1
        # libcurl (and the TLS, Kerberos and LDAP libraries it brings) is opened at the first
        # update check instead of with the plug-in: hosts load the plug-in and the tools start
        # without them.
        JUCE_LOAD_CURL_SYMBOLS_LAZILY=1
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_PLUGINHOST_VST3=1
        JUCE_JACK=1
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        $<$<CONFIG:Debug>:JUCE_LOG_ASSERTIONS=1>
        # Debian's JUCE 7.0.5 defines the LV2 URI as the plug-in's name before it reads the one
        # that LV2URI configures; a definition from the build comes first.
        JucePlugin_LV2URI="${KESTRUNE_LV2_URI}")
# No JUCE_VST3_COMPATIBLE_CLASSES: on JUCE 8 it adds a plug-in compatibility class, whose list of
# replaced plug-ins must not be empty (the VST3 SDK's parser and validator reject an empty one).
# Kestrune replaces no earlier plug-in, so the factory has no such class with either JUCE.

target_link_libraries(Kestrune
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_formats
        PkgConfig::KESTRUNE_CODECS
    PUBLIC
        juce::juce_recommended_warning_flags)
# Optimisation comes from the build type alone (JUCE's recommended flags would force -O0 into
# Debug test builds, which makes the long renders in the tests crawl).

# Helpers for programs that link the plug-in's shared-code library: the library does not export
# JUCE's include paths and module definitions, so they are mirrored here.
function(kestrune_link_engine target)
    target_link_libraries(${target} PRIVATE Kestrune PkgConfig::KESTRUNE_CODECS)
    # Without JUCE's bundled LV2 SDK (its own lilv, serd, sord): our LV2 host and its tests use
    # Debian's lilv and LV2 headers, never JUCE's copies.
    target_include_directories(${target} PRIVATE
        "$<FILTER:$<TARGET_PROPERTY:Kestrune,INCLUDE_DIRECTORIES>,EXCLUDE,/LV2_SDK>")
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:Kestrune,COMPILE_DEFINITIONS>)
    target_compile_options(${target} PRIVATE -ffp-contract=off)   # as the engine's own sources
endfunction()

# Generators for the audio and state fixtures that tests and benchmarks write into temporary
# folders (tests/support).
function(kestrune_add_fixtures_library)
    if(NOT TARGET kestrune_fixtures)
        add_library(kestrune_fixtures STATIC "${PROJECT_SOURCE_DIR}/tests/support/Fixtures.cpp")
        kestrune_link_engine(kestrune_fixtures)
        target_include_directories(kestrune_fixtures PUBLIC "${PROJECT_SOURCE_DIR}/tests")
    endif()
endfunction()

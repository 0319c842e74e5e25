# Helpers for programs that link the plug-in's shared-code library: the library does not export
# JUCE's include paths and module definitions, so they are mirrored here.
function(kestrune_link_engine target)
    target_link_libraries(${target} PRIVATE Kestrune PkgConfig::KESTRUNE_CODECS)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:Kestrune,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:Kestrune,COMPILE_DEFINITIONS>)
endfunction()

# The CLAP plug-in: our own thin wrapper (Source/plugin/clap) over the shared code's processor and editor, built
# against the CLAP headers that scripts/setup.sh fetches (Debian's qtractor source package carries the SDK).
# Brivox_artefacts/<config>/CLAP/Brivox.clap, a module that exports clap_entry only.
set(BRIVOX_CLAP_DIR "${CMAKE_CURRENT_SOURCE_DIR}/.deps/clap-1.2.6" CACHE PATH "CLAP SDK folder (its include/ and LICENSE)")

if(NOT EXISTS "${BRIVOX_CLAP_DIR}/include/clap/clap.h")
    message(WARNING "No CLAP headers at ${BRIVOX_CLAP_DIR}: the CLAP plug-in is not built (scripts/setup.sh fetches them)")
    return()
endif()

file(GLOB brivoxClapSources CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/Source/plugin/clap/*.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/Source/plugin/clap/*.h")

add_library(Brivox_CLAP MODULE ${brivoxClapSources})
brivox_use_shared_code(Brivox_CLAP)
target_include_directories(Brivox_CLAP PRIVATE "${BRIVOX_CLAP_DIR}/include")
target_link_libraries(Brivox_CLAP PRIVATE juce::juce_recommended_warning_flags)
# The plug-in's permanent id: hosts store it in their sessions.
target_compile_definitions(Brivox_CLAP PRIVATE BRIVOX_CLAP_ID="com.quenloft.brivox")
set_target_properties(Brivox_CLAP PROPERTIES
    OUTPUT_NAME Brivox
    PREFIX ""
    SUFFIX ".clap"
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/Brivox_artefacts/$<CONFIG>/CLAP"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN TRUE)

if(UNIX AND NOT APPLE)
    target_link_options(Brivox_CLAP PRIVATE "LINKER:--version-script=${CMAKE_CURRENT_SOURCE_DIR}/cmake/clap-exports.map"
                                            "LINKER:--no-undefined")
    set_property(TARGET Brivox_CLAP APPEND PROPERTY LINK_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/cmake/clap-exports.map")
endif()

set(brivoxClapModule "${CMAKE_BINARY_DIR}/Brivox_artefacts/$<CONFIG>/CLAP/Brivox.clap")

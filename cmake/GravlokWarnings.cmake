# The warning set for the project's own code. JUCE's headers are taken as system headers so that
# only our own code is warned about.
set (GRAVLOK_WARNING_FLAGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor "-isystem${JUCE_MODULES_DIR}")

# gravlok_add_layer (name LINKS ...): a static library for one layer of the tree, linking the
# layers below it (and JUCE through gravlok_juce). When GRAVLOK_SOURCES_TARGET names a target (the
# fuzz build's one library), the layers' sources go there instead and no layer library is made.
function (gravlok_add_layer name)
    cmake_parse_arguments (ARG "" "" "LINKS" ${ARGN})
    if (DEFINED GRAVLOK_SOURCES_TARGET)
        return()
    endif()
    add_library (${name} STATIC)
    # The plug-in formats are shared libraries that take this code in.
    set_target_properties (${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_include_directories (${name} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_link_libraries (${name} PUBLIC ${ARG_LINKS})
    target_compile_definitions (${name} PRIVATE $<TARGET_PROPERTY:Gravlok,COMPILE_DEFINITIONS>)
endfunction()

# gravlok_add_sources (layer file ...): adds sources of the current folder to a layer, with the
# project's warnings on those files alone (the fuzz build compiles JUCE into the same target).
function (gravlok_add_sources layer)
    set (target ${layer})
    if (DEFINED GRAVLOK_SOURCES_TARGET)
        set (target ${GRAVLOK_SOURCES_TARGET})
    endif()
    set (files)
    foreach (file IN LISTS ARGN)
        list (APPEND files "${CMAKE_CURRENT_SOURCE_DIR}/${file}")
    endforeach()
    target_sources (${target} PRIVATE ${files})
    set_source_files_properties (${files} TARGET_DIRECTORY ${target}
        PROPERTIES COMPILE_OPTIONS "${GRAVLOK_WARNING_FLAGS}")
endfunction()

# For targets made only of our own code (tests, benchmarks, tools).
function (gravlok_target_warnings target)
    target_compile_options (${target} PRIVATE ${GRAVLOK_WARNING_FLAGS})
endfunction()

# The warning set for the project's own code. JUCE's module sources are compiled into the same
# shared-code target, so the flags go onto our source files rather than onto the whole target.
# JUCE's headers are taken as system headers so that only our own code is warned about.
set (GRAVLOK_WARNING_FLAGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor "-isystem${JUCE_MODULES_DIR}")

# The target that gravlok_add_sources fills: the shared-code target, or the fuzz build's own
# library of the same sources.
if (NOT DEFINED GRAVLOK_SOURCES_TARGET)
    set (GRAVLOK_SOURCES_TARGET Gravlok)
endif()

# Adds our sources to the shared-code target with the project's warnings.
function (gravlok_add_sources)
    set (files)
    foreach (file IN LISTS ARGN)
        list (APPEND files "${CMAKE_CURRENT_SOURCE_DIR}/${file}")
    endforeach()
    target_sources (${GRAVLOK_SOURCES_TARGET} PRIVATE ${files})
    set_source_files_properties (${files} TARGET_DIRECTORY ${GRAVLOK_SOURCES_TARGET}
        PROPERTIES COMPILE_OPTIONS "${GRAVLOK_WARNING_FLAGS}")
endfunction()

# For targets made only of our own code (tests, benchmarks, tools).
function (gravlok_target_warnings target)
    target_compile_options (${target} PRIVATE ${GRAVLOK_WARNING_FLAGS})
endfunction()

# Installing Gravlok and building its Debian package:
#
#   cmake --install build                        system-wide, under /usr/local
#   cmake --install build --prefix ~/.local      for one user: the plug-ins go to ~/.lv2, ~/.vst3
#   cpack --config build/CPackConfig.cmake       gravlok_<version>_<arch>.deb, under /usr
#
# The manual pages are made from the programs' own --help and --version and the PNG icons from
# the SVG, both at build time, so neither can drift from its source.

include (GNUInstallDirs)

# CPack packages the build as it is (scripts/package.sh builds first): it never starts a build
# of its own, which would race with a test that runs it.
set (CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

find_program (GRAVLOK_HELP2MAN help2man REQUIRED)
find_program (GRAVLOK_RSVG_CONVERT rsvg-convert REQUIRED)
find_program (GRAVLOK_GZIP gzip REQUIRED)

set (packaging_source "${PROJECT_SOURCE_DIR}/packaging")
set (packaging_build "${PROJECT_BINARY_DIR}/packaging")
set (doc_dir "${CMAKE_INSTALL_DATADIR}/doc/gravlok")
set (generated_files)
file (MAKE_DIRECTORY "${packaging_build}")

# The changelog is written by hand; its newest entry has to be this version.
file (STRINGS "${packaging_source}/changelog" changelog_head LIMIT_COUNT 1)
if (NOT changelog_head MATCHES "^gravlok \\(${PROJECT_VERSION}\\) ")
    message (FATAL_ERROR "packaging/changelog begins with '${changelog_head}', not version ${PROJECT_VERSION}")
endif()

# gzip -n leaves the name and time out of the archive: the same text gives the same bytes.
function (gravlok_gzip source output)
    add_custom_command (OUTPUT "${output}"
        COMMAND "${GRAVLOK_GZIP}" -9n --stdout "${source}" > "${output}"
        DEPENDS "${source}"
        VERBATIM)
endfunction()

function (gravlok_manual_page program target description)
    set (page "${packaging_build}/${program}.1")
    add_custom_command (OUTPUT "${page}"
        COMMAND "${GRAVLOK_HELP2MAN}" --no-info --section 1 --name "${description}"
                --include "${packaging_source}/${program}.h2m" --output "${page}" "$<TARGET_FILE:${target}>"
        DEPENDS ${target} "${packaging_source}/${program}.h2m"
        COMMENT "Manual page ${program}.1 from ${program} --help"
        VERBATIM)
    gravlok_gzip ("${page}" "${page}.gz")
    install (FILES "${page}.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
    set (generated_files ${generated_files} "${page}.gz" PARENT_SCOPE)
endfunction()

gravlok_manual_page (gravlok Gravlok_Standalone "real-time guitar amplifier simulator")
gravlok_manual_page (gravlok-render gravlok-render "re-amp recorded DI tracks through the Gravlok amplifier")

foreach (size 48 128 256)
    set (png "${packaging_build}/icons/${size}x${size}/gravlok.png")
    add_custom_command (OUTPUT "${png}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${packaging_build}/icons/${size}x${size}"
        COMMAND "${GRAVLOK_RSVG_CONVERT}" --width ${size} --height ${size} --output "${png}" "${packaging_source}/gravlok.svg"
        DEPENDS "${packaging_source}/gravlok.svg"
        VERBATIM)
    list (APPEND generated_files "${png}")
    install (FILES "${png}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
endforeach()
install (FILES "${packaging_source}/gravlok.svg" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")

gravlok_gzip ("${packaging_source}/changelog" "${packaging_build}/changelog.gz")
list (APPEND generated_files "${packaging_build}/changelog.gz")

add_custom_target (gravlok_packaging_files ALL DEPENDS ${generated_files})

install (FILES "${packaging_source}/gravlok.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install (FILES "${packaging_source}/copyright" "${packaging_build}/changelog.gz" "${PROJECT_SOURCE_DIR}/README.md"
         DESTINATION "${doc_dir}")
# The README links to the pages and screenshots in docs/: they go beside it, so its links hold.
install (DIRECTORY "${PROJECT_SOURCE_DIR}/docs" DESTINATION "${doc_dir}" FILES_MATCHING PATTERN "*.md" PATTERN "*.png")

# The programs and bundles are placed by a script at install time: where the bundles belong
# depends on the prefix given then, and the standalone program is renamed on the way.
install (CODE "
    set (GRAVLOK_STANDALONE \"$<TARGET_FILE:Gravlok_Standalone>\")
    set (GRAVLOK_RENDER \"$<TARGET_FILE:gravlok-render>\")
    set (GRAVLOK_LV2_BUNDLE \"$<GENEX_EVAL:$<TARGET_PROPERTY:Gravlok_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>\")
    set (GRAVLOK_VST3_BUNDLE \"$<GENEX_EVAL:$<TARGET_PROPERTY:Gravlok_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>\")
    set (GRAVLOK_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    set (GRAVLOK_STRIP \"${CMAKE_STRIP}\")")
install (SCRIPT "${PROJECT_SOURCE_DIR}/cmake/InstallProgramsAndBundles.cmake")

set (CPACK_GENERATOR DEB)
set (CPACK_PACKAGE_NAME gravlok)
set (CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set (CPACK_PACKAGE_VENDOR "Gravlok")
set (CPACK_PACKAGE_CONTACT "Gravlok developers <dev@gravlok.audio>")
set (CPACK_PACKAGE_DESCRIPTION_SUMMARY "guitar amplifier simulator: standalone, LV2 and VST3")
set (CPACK_PACKAGE_DESCRIPTION "Gravlok is a real-time guitar-amplifier simulator: a circuit-level model of a
high-gain valve amplifier (three triode stages, a passive tone stack, a master
volume and a power stage with supply sag), run at 2x, 4x or 8x oversampling,
followed by a zero-latency cabinet stage that blends two impulse responses.
.
This package holds the standalone application for JACK and ALSA, the LV2 and
VST3 plug-ins, and gravlok-render, which re-amps recorded DI tracks offline.")
# Installed under DESTDIR with the prefix /usr, so the install script sees the package's own
# prefix and never mistakes the staging folder for a user install.
set (CPACK_SET_DESTDIR ON)
set (CPACK_INSTALL_PREFIX /usr)
set (CPACK_PACKAGING_INSTALL_PREFIX /usr)
set (CPACK_STRIP_FILES ON)
set (CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set (CPACK_DEBIAN_PACKAGE_SECTION sound)
set (CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set (CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://gravlok.audio")
set (CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set (CPACK_DEBIAN_PACKAGE_SUGGESTS "jackd2")
set (CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set (CPACK_DEBIAN_COMPRESSION_TYPE xz)
set (CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
     OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include (CPack)

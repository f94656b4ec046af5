# Runs at install time, after GRAVLOK_* have been set by the install code in
# GravlokPackaging.cmake. Installs the two programs and the LV2 and VST3 bundles.
#
# Hosts look for plug-ins in /usr/lib/lv2, /usr/local/lib/lv2, ... and, for one user, in ~/.lv2
# and ~/.vst3, never under ~/.local/lib: a prefix inside the home folder puts the bundles there.

set (home "$ENV{HOME}")
set (user_install FALSE)
if (NOT home STREQUAL "" AND NOT home STREQUAL "/")
    cmake_path (IS_PREFIX home "${CMAKE_INSTALL_PREFIX}" NORMALIZE user_install)
endif()

if (user_install)
    set (lv2_dir "${home}/.lv2")
    set (vst3_dir "${home}/.vst3")
else()
    set (lv2_dir "${CMAKE_INSTALL_PREFIX}/lib/lv2")
    set (vst3_dir "${CMAKE_INSTALL_PREFIX}/lib/vst3")
endif()

set (bin_dir "${CMAKE_INSTALL_PREFIX}/${GRAVLOK_BINDIR}")
set (program_permissions OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set (data_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

file (INSTALL DESTINATION "${bin_dir}" TYPE PROGRAM RENAME gravlok
      PERMISSIONS ${program_permissions} FILES "${GRAVLOK_STANDALONE}")
file (INSTALL DESTINATION "${bin_dir}" TYPE PROGRAM
      PERMISSIONS ${program_permissions} FILES "${GRAVLOK_RENDER}")

# A plug-in's shared object is loaded, never run: no execute bit.
foreach (bundle_and_dir "${GRAVLOK_LV2_BUNDLE}|${lv2_dir}" "${GRAVLOK_VST3_BUNDLE}|${vst3_dir}")
    string (REPLACE "|" ";" bundle_and_dir "${bundle_and_dir}")
    list (GET bundle_and_dir 0 bundle)
    list (GET bundle_and_dir 1 dir)
    file (INSTALL DESTINATION "${dir}" TYPE DIRECTORY FILES "${bundle}"
          FILE_PERMISSIONS ${data_permissions} DIRECTORY_PERMISSIONS ${program_permissions})
endforeach()

if (CMAKE_INSTALL_DO_STRIP AND GRAVLOK_STRIP)
    cmake_path (GET GRAVLOK_LV2_BUNDLE FILENAME lv2_name)
    cmake_path (GET GRAVLOK_VST3_BUNDLE FILENAME vst3_name)
    file (GLOB_RECURSE shared_objects
          "$ENV{DESTDIR}${lv2_dir}/${lv2_name}/*.so" "$ENV{DESTDIR}${vst3_dir}/${vst3_name}/*.so")
    foreach (binary "$ENV{DESTDIR}${bin_dir}/gravlok" "$ENV{DESTDIR}${bin_dir}/gravlok-render" ${shared_objects})
        execute_process (COMMAND "${GRAVLOK_STRIP}" --strip-unneeded --remove-section=.comment
                                 --remove-section=.note "${binary}"
                         COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
endif()

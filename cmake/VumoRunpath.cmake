# Where the programs and libraries of the build tree look for libraries.
#
# For a target installed with a search path of its own, CMake writes the
# build tree's path with an empty entry at its end (room for the install
# step to write the other path in place), and an empty entry means the
# working folder. Such a target, its installed path below $ORIGIN, is built
# instead with this tree's library folder followed by its installed path:
# the build tree has the install tree's layout (bin/, bin/plugins/, lib/,
# libexec/), and tests run copies of these programs from folders of their
# own, which find the libraries through the first. Installing drops the
# first in place, as CMake's own rewrite would; the shorter path fits.
function(vumo_build_with_origin_rpath directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(installed ${target} INSTALL_RPATH)
    if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$" OR NOT installed MATCHES "^\\$ORIGIN(/|$)")
      continue()
    endif()
    set(built ${CMAKE_LIBRARY_OUTPUT_DIRECTORY} ${installed})
    set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "${built}")
    list(JOIN built ":" built_path)
    list(JOIN installed ":" installed_path)
    string(REPLACE "$" "\\$" built_path "${built_path}")
    string(REPLACE "$" "\\$" installed_path "${installed_path}")
    # Installed where it lies in this tree: bin/..., libexec/...
    install(CODE "
      file(RELATIVE_PATH relative \"${CMAKE_BINARY_DIR}\" \"$<TARGET_FILE:${target}>\")
      set(file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${relative}\")
      if(EXISTS \"\${file}\" AND NOT IS_SYMLINK \"\${file}\")
        file(RPATH_CHANGE FILE \"\${file}\" OLD_RPATH \"${built_path}\" NEW_RPATH \"${installed_path}\")
      endif()")
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    vumo_build_with_origin_rpath(${subdirectory})
  endforeach()
endfunction()

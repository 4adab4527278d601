# The Debian package of the whole system (cpack -G DEB; scripts/package.sh
# makes it from a Release build): the service and its plug-ins, the library,
# Vumo, the helper, the units, the desktop entries, share/vumo and the
# 3rd-party trees, laid out as `cmake --install` lays them out.
set(VUMO_PACKAGE_SCRIPTS ${CMAKE_BINARY_DIR}/packaging/debian)
foreach(script postinst prerm postrm)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/debian/${script} ${VUMO_PACKAGE_SCRIPTS}/${script}
    @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()

# The administrator's tool that makes browsers and the system trust the
# service's authority (scripts/install-ca.sh, the same script).
get_filename_component(install_ca_dir ${VUMO_INSTALL_CA_PATH} DIRECTORY)
get_filename_component(install_ca_name ${VUMO_INSTALL_CA_PATH} NAME)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/scripts/install-ca.sh DESTINATION ${install_ca_dir} RENAME ${install_ca_name})

# What Debian asks of every package: its copyright and change log in
# /usr/share/doc, a manual page for each command, and lintian's overrides
# (each with its reason). The change log carries the full version and is
# written with it (cmake/VumoVersion.cmake).
set(debian_source ${CMAKE_SOURCE_DIR}/packaging/debian)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${debian_source}/Vumo.1
  ${debian_source}/vumo-install-ca.8)
foreach(page Vumo.1 vumo-install-ca.8)
  configure_file(${debian_source}/${page} ${VUMO_PACKAGE_SCRIPTS}/${page} @ONLY)
  # -n: no name or time stamp in the header, so the package is reproducible.
  execute_process(COMMAND gzip -9 -n -c ${VUMO_PACKAGE_SCRIPTS}/${page}
    OUTPUT_FILE ${VUMO_PACKAGE_SCRIPTS}/${page}.gz RESULT_VARIABLE gzip_result)
  if(NOT gzip_result EQUAL 0)
    message(FATAL_ERROR "gzip ${page}: ${gzip_result}")
  endif()
endforeach()
install(FILES ${debian_source}/copyright ${VUMO_CHANGELOG}.gz DESTINATION /usr/share/doc/vumo)
install(FILES ${VUMO_PACKAGE_SCRIPTS}/Vumo.1.gz DESTINATION /usr/share/man/man1)
install(FILES ${VUMO_PACKAGE_SCRIPTS}/vumo-install-ca.8.gz DESTINATION /usr/share/man/man8)
install(FILES ${debian_source}/lintian-overrides DESTINATION /usr/share/lintian/overrides RENAME vumo)

# The package's settings fixed at installation replace the build's in the
# package alone (a build run from its tree or installed by hand keeps its
# update check): updates of the package come through apt.
configure_file(${debian_source}/VumoUI-install.ini ${VUMO_PACKAGE_SCRIPTS}/VumoUI-install.ini COPYONLY)
configure_file(${debian_source}/package-settings.cmake ${VUMO_PACKAGE_SCRIPTS}/package-settings.cmake COPYONLY)
set(CPACK_VUMO_PACKAGE_SETTINGS ${VUMO_PACKAGE_SCRIPTS}/VumoUI-install.ini)
set(CPACK_PRE_BUILD_SCRIPTS ${VUMO_PACKAGE_SCRIPTS}/package-settings.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vumo)
# The full version of the last build (cmake/VumoVersion.cmake), read again
# when CPack packs, so a package made after a new commit and its build carries
# that commit's version without a new configure.
set(CPACK_PACKAGE_VERSION ${VUMO_PACKAGE_VERSION})
set(CPACK_VUMO_VERSION_FILE ${VUMO_VERSION_CMAKE})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/packaging/cpack-version.cmake)
set(CPACK_PACKAGE_VENDOR Orlaxe)
set(CPACK_PACKAGE_CONTACT "Orlaxe <vumo@orlaxe.ch>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "smart cards and patient contexts for Swiss medical practices")
set(CPACK_PACKAGE_DESCRIPTION "A local HTTPS service with plug-ins reading Swiss insurance cards and
other smart cards, its privileged helper, and the tray application Vumo.")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
# Absolute destinations (units, the command in /usr/bin) land in the package.
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Shared libraries from the executables (dpkg-shlibdeps); what is run or
# loaded by name is listed.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_PREFIX}/lib)
# vumo-install-ca needs ca-certificates (update-ca-certificates) and
# libnss3-tools (certutil).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "pcscd, openssl, ca-certificates, libnss3-tools, dbus, systemd, passwd, xdg-utils, \
qml-module-qtquick2, qml-module-qtquick-controls2, qml-module-qtquick-layouts, \
qml-module-qtquick-window2, qml-module-qtquick-dialogs, qml-module-qtquick-templates2, \
qml-module-qtqml-models2, qml-module-qtgraphicaleffects")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${VUMO_PACKAGE_SCRIPTS}/postinst ${VUMO_PACKAGE_SCRIPTS}/prerm
  ${VUMO_PACKAGE_SCRIPTS}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)

if(VUMO_BUILD_TESTS)
  add_subdirectory(${CMAKE_SOURCE_DIR}/packaging/tests ${CMAKE_BINARY_DIR}/packaging/tests)
endif()

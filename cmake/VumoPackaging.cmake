# The Debian package of the whole system (cpack -G DEB; scripts/package.sh
# makes it from a Release build): the service and its plug-ins, the library,
# Vumo, the helper, the units, the desktop entries, share/vumo and the
# 3rd-party trees, laid out as `cmake --install` lays them out.
set(VUMO_PACKAGE_SCRIPTS ${CMAKE_BINARY_DIR}/packaging/debian)
foreach(script postinst prerm postrm)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/debian/${script} ${VUMO_PACKAGE_SCRIPTS}/${script}
    @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vumo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Orlaxe)
set(CPACK_PACKAGE_CONTACT "Orlaxe <vumo@orlaxe.ch>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Vumo: smart cards, patient contexts and practice data for Swiss medical practices")
set(CPACK_PACKAGE_DESCRIPTION "A local HTTPS service with plug-ins reading Swiss insurance cards and other\
 smart cards, its privileged helper, and the tray application Vumo.")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
# Absolute destinations (units, the command in /usr/bin) land in the package.
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES OFF)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Shared libraries from the executables (dpkg-shlibdeps); what is run or
# loaded by name is listed.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_PREFIX}/lib)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "pcscd, openssl, dbus, systemd, passwd, xdg-utils, \
qml-module-qtquick2, qml-module-qtquick-controls2, qml-module-qtquick-layouts, \
qml-module-qtquick-window2, qml-module-qtquick-dialogs, qml-module-qtquick-templates2, \
qml-module-qtqml-models2, qml-module-qtgraphicaleffects")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${VUMO_PACKAGE_SCRIPTS}/postinst ${VUMO_PACKAGE_SCRIPTS}/prerm
  ${VUMO_PACKAGE_SCRIPTS}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)

# Run by CPack once it has installed the files into its staging folder,
# before it makes the package: the package's own settings fixed at
# installation take the place of the build's (the update check is off, as
# updates come through apt).
set(installed "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/vumo/VumoUI-install.ini")
if(NOT EXISTS "${installed}")
  message(FATAL_ERROR "The package holds no ${installed} to replace")
endif()
file(COPY_FILE "${CPACK_VUMO_PACKAGE_SETTINGS}" "${installed}")

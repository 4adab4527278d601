# Read by CPack before it packs (CPACK_PROJECT_CONFIG_FILE): the full version
# that the last build wrote (cmake/VumoVersion.cmake), the same that its
# programs show.
include(${CPACK_VUMO_VERSION_FILE} OPTIONAL RESULT_VARIABLE found)
if(found)
  set(CPACK_PACKAGE_VERSION ${VUMO_PACKAGE_VERSION})
endif()

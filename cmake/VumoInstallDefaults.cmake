# Where an installation lives and keeps its system files. The programs have
# these values compiled in (vumo/installdefaults.h) and the units and desktop
# entries are written from them, so an installed application started from
# the desktop, its privileged helper and the local service agree without any
# environment of ours.

# The application root (bin/, lib/, libexec/, share/vumo, 3rd-party/).
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /opt/vumo CACHE PATH "Install prefix: the application root" FORCE)
endif()
set(VUMO_SYSTEM_ROOT /var/lib/vumo CACHE PATH
  "Root of the local service's system locations when installed (its configuration, logs and authority)")
set(VUMO_IDENTITY_DIR /var/lib/vumo-identity CACHE PATH
  "Where root keeps the installed local service's TLS identity (its authority, key and certificate)")
set(VUMO_COMMAND_PATH /usr/bin/Vumo CACHE FILEPATH
  "The command that starts the installed application (desktop and log-in entries)")
set(VUMO_UNIT_DIR /lib/systemd/system CACHE PATH "Where the installed systemd units go")
set(VUMO_UDEV_RULES_DIR /lib/udev/rules.d CACHE PATH "Where the installed udev rules go")
set(VUMO_TMPFILES_DIR /usr/lib/tmpfiles.d CACHE PATH "Where the installed systemd-tmpfiles configuration goes")
set(VUMO_DESKTOP_ENTRY_DIR /usr/share/applications CACHE PATH "Where the installed desktop entry goes")
# Where session buses and icon themes look, whatever the application root.
set(VUMO_DBUS_SERVICE_DIR /usr/share/dbus-1/services CACHE PATH "Where the session bus's activation file goes")
set(VUMO_ICON_DIR /usr/share/icons/hicolor/scalable/apps CACHE PATH "Where the application's icon goes")
# The trust tool (scripts/install-ca.sh as installed): the service unit's
# and the package's root steps run it, and each user's Vumo.
set(VUMO_INSTALL_CA_PATH /usr/sbin/vumo-install-ca CACHE FILEPATH
  "The installed trust tool that puts root's authority into the system trust store")
set(VUMO_HELPER_INSTALL_PATH ${CMAKE_INSTALL_PREFIX}/libexec/ch.orlaxe.vumo.helper)
set(VUMO_SERVICE_INSTALL_PATH ${CMAKE_INSTALL_PREFIX}/bin/ch.orlaxe.vumo.j4.launchd)

configure_file(${CMAKE_CURRENT_LIST_DIR}/installdefaults.h.in
  ${CMAKE_BINARY_DIR}/generated/vumo/installdefaults.h @ONLY)
# Linked privately by the few that read it, so other targets' compile lines stay as they were.
add_library(vumo-install-defaults INTERFACE)
target_include_directories(vumo-install-defaults INTERFACE ${CMAKE_BINARY_DIR}/generated)

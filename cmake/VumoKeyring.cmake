# Tests that need the Secret Service: each test case runs inside a private
# D-Bus session with its own unlocked GNOME keyring (tools/keyring/session.sh).
include_guard(GLOBAL)

# vumo_add_keyring_test(<name> <arguments of vumo_add_test...>)
# The session script wraps the test executable as its emulator, which
# gtest_discover_tests puts in front of every command it runs.
function(vumo_add_keyring_test name)
  get_filename_component(session ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tools/keyring/session.sh ABSOLUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR bash ${session})
  vumo_add_test(${name} ${ARGN})
endfunction()

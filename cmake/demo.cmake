# The demo's simulators and the manual pages. farbbs plays a remote BBS on a
# pseudo-terminal, gabusers a few GAB users in a gabsim work directory; both
# are build-only tools for `make demo` and the tests, never installed.
add_executable(farbbs ${PROJECT_SOURCE_DIR}/tools/farbbs/main.cc)
list(APPEND TANDEM_TEST_DEPENDENCIES farbbs)

install(FILES
  ${PROJECT_SOURCE_DIR}/docs/man/tandem.1
  ${PROJECT_SOURCE_DIR}/docs/man/actfix.1
  ${PROJECT_SOURCE_DIR}/docs/man/gabsim.1
  DESTINATION share/man/man1)

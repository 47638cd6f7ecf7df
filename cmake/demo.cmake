# The demo's simulators, built, never installed: farbbs plays a remote BBS on
# a pseudo-terminal, gabusers a few GAB users through gabsim's library. The
# tests use them too.
add_executable(farbbs ${PROJECT_SOURCE_DIR}/tools/demo/farbbs.cc)
add_executable(gabusers ${PROJECT_SOURCE_DIR}/tools/demo/gabusers.cc)
target_link_libraries(gabusers PRIVATE gabsim_lib)
list(APPEND TANDEM_TEST_DEPENDENCIES farbbs gabusers)

# The manual pages, installed with the programs; the test that formats them
# finds them in the source tree.
install(FILES
  ${PROJECT_SOURCE_DIR}/docs/man/tandem.1
  ${PROJECT_SOURCE_DIR}/docs/man/actfix.1
  ${PROJECT_SOURCE_DIR}/docs/man/gabsim.1
  DESTINATION share/man/man1 COMPONENT manual)

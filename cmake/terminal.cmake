# libvterm, the terminal emulator the tests read the real terminal's screen
# back with.
pkg_check_modules(VTERM REQUIRED IMPORTED_TARGET vterm)
list(APPEND TANDEM_TEST_LIBRARIES PkgConfig::VTERM)

# termcheck: the terminal layer on its own (the test screen, and the PC codes
# of each key pressed), for the end-to-end tests and for a sysop who wants to
# see what Tandem makes of a terminal.
add_executable(termcheck ${PROJECT_SOURCE_DIR}/tools/termcheck/termcheck.cc)
target_link_libraries(termcheck PRIVATE tandem_core)
if(NOT EXISTS ${PROJECT_SOURCE_DIR}/src/platform/text_screen.cc)
  target_sources(termcheck PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/text_screen_stand_in.cc)
endif()
list(APPEND TANDEM_TEST_DEPENDENCIES termcheck)

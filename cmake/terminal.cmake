# libvterm, the terminal emulator the tests read the real terminal's screen
# back with.
pkg_check_modules(VTERM REQUIRED IMPORTED_TARGET vterm)
list(APPEND TANDEM_TEST_LIBRARIES PkgConfig::VTERM)

# terminal_probe: the terminal layer on its own (a test screen, and the PC
# codes of each key pressed), for the end-to-end tests and for a sysop who
# wants to see what Tandem makes of a terminal.
add_executable(terminal_probe ${PROJECT_SOURCE_DIR}/tools/probes/terminal_probe.cc)
target_link_libraries(terminal_probe PRIVATE tandem_core)
list(APPEND TANDEM_TEST_DEPENDENCIES terminal_probe)

# libvterm, the terminal emulator the tests read the real terminal's screen
# back with.
pkg_check_modules(VTERM REQUIRED IMPORTED_TARGET vterm)
list(APPEND TANDEM_TEST_LIBRARIES PkgConfig::VTERM)

# Small programs the tests drive: settings_probe saves its settings block
# with WriteConfig; ending_probe ends in every way Tandem can end;
# terminal_probe shows the terminal layer on its own (a test screen, and the
# PC codes of each key pressed), also for a sysop who wants to see what
# Tandem makes of a terminal.
foreach(probe settings_probe ending_probe terminal_probe)
  add_executable(${probe} ${PROJECT_SOURCE_DIR}/tools/probes/${probe}.cc)
  target_link_libraries(${probe} PRIVATE tandem_core)
  list(APPEND TANDEM_TEST_DEPENDENCIES ${probe})
endforeach()

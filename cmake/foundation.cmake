# Test programs of the foundation: settings_probe saves its settings block
# with WriteConfig; ending_probe ends in every way Tandem can end.
foreach(probe settings_probe ending_probe)
  add_executable(${probe} tools/probes/${probe}.cc)
  target_link_libraries(${probe} PRIVATE tandem_core)
  list(APPEND TANDEM_TEST_DEPENDENCIES ${probe})
endforeach()

# The program file carries the settings block whatever code of the program
# reads it: the linker is told to keep the object that holds it.
target_link_options(tandem PRIVATE "LINKER:--undefined=tandemStoredSettings")

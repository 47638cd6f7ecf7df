# gabsim, the GAB stand-in: a library (used by the tests) and the command.
add_library(gabsim_lib STATIC
  ${CMAKE_SOURCE_DIR}/tools/gabsim/gabsim.cc
  ${CMAKE_SOURCE_DIR}/tools/gabsim/records_text.cc)
target_include_directories(gabsim_lib PUBLIC ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(gabsim_lib PUBLIC tandem_core)

add_executable(gabsim ${CMAKE_SOURCE_DIR}/tools/gabsim/main.cc)
target_link_libraries(gabsim PRIVATE gabsim_lib)
install(TARGETS gabsim RUNTIME DESTINATION bin)

list(APPEND TANDEM_TEST_LIBRARIES gabsim_lib)
list(APPEND TANDEM_TEST_DEPENDENCIES gabsim)

# The cost of a post into a short and a long queue (run by hand, not by ctest).
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(conference_bench ${CMAKE_SOURCE_DIR}/tools/gabsim/conference_bench.cc)
  target_link_libraries(conference_bench PRIVATE gabsim_lib benchmark::benchmark)
endif()

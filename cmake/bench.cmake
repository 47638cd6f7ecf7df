# tandem_bench: the figures of `make bench` against their targets. Built with
# everything else, run only by `make bench` (never by ctest); not in a
# sanitized build, whose figures would say nothing of the program's.
if(TANDEM_SANITIZE)
  return()
endif()
file(GLOB TANDEM_BENCH_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/bench/*.cc)
# It shares the tests' support for work directories and pseudo-terminals.
add_executable(tandem_bench ${TANDEM_BENCH_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/scratch_dir.cc)
target_include_directories(tandem_bench PRIVATE ${PROJECT_SOURCE_DIR}/bench ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(tandem_bench PRIVATE gabsim_lib Threads::Threads)
# It runs the real program and gabsim beside itself.
add_dependencies(tandem_bench tandem gabsim)

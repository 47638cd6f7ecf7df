# libFuzzer targets, one per fuzz/*_fuzz.cc, in a build of their own made
# with clang: cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DTANDEM_FUZZ=ON
# (make fuzz). Nothing here is defined in the normal build.
#
# The code under test is built once more, into tandem_fuzz_core, with the
# fuzzer's coverage instrumentation and AddressSanitizer and
# UndefinedBehaviorSanitizer; tandem_core itself stays as it is.
# The target run_fuzzers runs each fuzzer in turn for TANDEM_FUZZ_SECONDS
# (run_<target> just one) on a working corpus in the build directory, seeded
# from fuzz/corpus/<target>/; a crash stops it and leaves its input in
# <build>/fuzz-crashes/ (fuzz/run_fuzzer.cmake).
option(TANDEM_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(TANDEM_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TANDEM_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  set(TANDEM_FUZZ_SECONDS 30 CACHE STRING "Seconds each fuzzer runs in run_fuzzers")
  set(TANDEM_FUZZ_CHECKS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)

  add_library(tandem_fuzz_core STATIC EXCLUDE_FROM_ALL ${TANDEM_SOURCES})
  target_include_directories(tandem_fuzz_core PUBLIC ${PROJECT_SOURCE_DIR}/src ${TANDEM_GENERATED} ${CURSES_INCLUDE_DIRS})
  target_link_libraries(tandem_fuzz_core PUBLIC ${CURSES_LIBRARIES} PkgConfig::LIBTELNET OpenSSL::SSL OpenSSL::Crypto Threads::Threads ${CMAKE_DL_LIBS})
  target_compile_options(tandem_fuzz_core PUBLIC ${TANDEM_FUZZ_CHECKS})
  target_compile_options(tandem_fuzz_core PRIVATE -fsanitize=fuzzer-no-link)
  target_link_options(tandem_fuzz_core PUBLIC ${TANDEM_FUZZ_CHECKS})

  # The tests' scratch directories, for the fuzzers that work on real files.
  add_library(tandem_fuzz_support STATIC EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/tests/support/scratch_dir.cc)
  target_include_directories(tandem_fuzz_support PUBLIC ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(tandem_fuzz_support PUBLIC tandem_fuzz_core)

  file(GLOB TANDEM_FUZZERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/fuzz/*_fuzz.cc)
  set(TANDEM_FUZZ_CRASHES ${CMAKE_BINARY_DIR}/fuzz-crashes)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-logs)
  foreach(source ${TANDEM_FUZZERS})
    get_filename_component(fuzzer ${source} NAME_WE)
    add_executable(${fuzzer} EXCLUDE_FROM_ALL ${source})
    target_include_directories(${fuzzer} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
    target_link_libraries(${fuzzer} PRIVATE tandem_fuzz_core tandem_fuzz_support)
    target_compile_options(${fuzzer} PRIVATE -fsanitize=fuzzer)
    target_link_options(${fuzzer} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${fuzzer} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    set(run_${fuzzer}
      COMMAND ${CMAKE_COMMAND} -DFUZZER=$<TARGET_FILE:${fuzzer}> -DNAME=${fuzzer} -DSECONDS=${TANDEM_FUZZ_SECONDS}
              -DCORPUS=${CMAKE_BINARY_DIR}/fuzz-corpus/${fuzzer} -DSEEDS=${PROJECT_SOURCE_DIR}/fuzz/corpus/${fuzzer}
              -DCRASHES=${TANDEM_FUZZ_CRASHES} -DLOG=${CMAKE_BINARY_DIR}/fuzz-logs/${fuzzer}.log
              -P ${PROJECT_SOURCE_DIR}/fuzz/run_fuzzer.cmake)
    add_custom_target(run_${fuzzer} ${run_${fuzzer}} WORKING_DIRECTORY ${CMAKE_BINARY_DIR} VERBATIM USES_TERMINAL)
    add_dependencies(run_${fuzzer} ${fuzzer})
    list(APPEND TANDEM_FUZZ_RUNS ${run_${fuzzer}})
    list(APPEND TANDEM_FUZZ_TARGETS ${fuzzer})
  endforeach()
  # Every fuzzer, one after the other.
  add_custom_target(fuzzers)
  add_custom_target(run_fuzzers ${TANDEM_FUZZ_RUNS} WORKING_DIRECTORY ${CMAKE_BINARY_DIR} VERBATIM USES_TERMINAL)
  if(TANDEM_FUZZ_TARGETS)
    add_dependencies(fuzzers ${TANDEM_FUZZ_TARGETS})
    add_dependencies(run_fuzzers ${TANDEM_FUZZ_TARGETS})
  endif()
endif()

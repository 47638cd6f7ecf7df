# Every fuzz target built as a plain program with fuzz/replay_main.cc, in
# every build (sanitized ones too), and run by ctest on its seed corpus and a
# fixed set of variations of it: a target's invariants are checked at every
# `make test`, not only when someone runs `make fuzz`.
if(NOT TANDEM_FUZZ)
  file(GLOB TANDEM_FUZZER_HEADERS /usr/lib/llvm-*/lib/clang/*/include/fuzzer/FuzzedDataProvider.h)
  if(NOT TANDEM_FUZZER_HEADERS)
    message(FATAL_ERROR "fuzzer/FuzzedDataProvider.h not found: install libclang-rt-14-dev (make deps does)")
  endif()
  # Only that header: clang's include directory would hide the compiler's own.
  list(GET TANDEM_FUZZER_HEADERS 0 TANDEM_FUZZER_HEADER)
  set(TANDEM_FUZZER_INCLUDE ${CMAKE_BINARY_DIR}/fuzzer-include)
  configure_file(${TANDEM_FUZZER_HEADER} ${TANDEM_FUZZER_INCLUDE}/fuzzer/FuzzedDataProvider.h COPYONLY)
  add_library(tandem_replay_support STATIC EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/tests/support/scratch_dir.cc)
  target_include_directories(tandem_replay_support PUBLIC ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(tandem_replay_support PUBLIC tandem_core)
  file(GLOB TANDEM_REPLAYED_FUZZERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/fuzz/*_fuzz.cc)
  foreach(source ${TANDEM_REPLAYED_FUZZERS})
    get_filename_component(fuzzer ${source} NAME_WE)
    add_executable(${fuzzer}_replay ${source} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cc)
    target_include_directories(${fuzzer}_replay PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
    target_include_directories(${fuzzer}_replay SYSTEM PRIVATE ${TANDEM_FUZZER_INCLUDE})
    target_link_libraries(${fuzzer}_replay PRIVATE tandem_core tandem_replay_support)
    set_target_properties(${fuzzer}_replay PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-replay)
    # The targets that work on real files take longer a run: fewer variations.
    set(variations 2000)
    if(fuzzer MATCHES "^(relay|suppression)_fuzz$")
      set(variations 300)
    endif()
    add_test(NAME FuzzReplay.${fuzzer}
             COMMAND ${fuzzer}_replay --variations ${variations} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${fuzzer})
    set_tests_properties(FuzzReplay.${fuzzer} PROPERTIES TIMEOUT 120)
    add_dependencies(tandem_tests ${fuzzer}_replay)
  endforeach()
endif()

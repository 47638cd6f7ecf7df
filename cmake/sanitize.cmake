# A build of every program, library and test with AddressSanitizer and
# UndefinedBehaviorSanitizer: cmake -DTANDEM_SANITIZE=ON (make test-asan).
# The flags go into the directory's compiler and linker flags, which CMake
# applies to every target of the directory at generation time, whichever
# file defines it and whether it comes before or after this one.
option(TANDEM_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(TANDEM_SANITIZE)
  set(TANDEM_SANITIZE_FLAGS "-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined")
  string(APPEND CMAKE_CXX_FLAGS " ${TANDEM_SANITIZE_FLAGS}")
  string(APPEND CMAKE_EXE_LINKER_FLAGS " ${TANDEM_SANITIZE_FLAGS}")
  string(APPEND CMAKE_SHARED_LINKER_FLAGS " ${TANDEM_SANITIZE_FLAGS}")
  # -O1 and line tables only (-g1): the sanitizers' reports need no more
  # than file and line, and their checks make the optimizer's later passes
  # and full debug information several times dearer to compile.
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
  # GCC's flow analysis sees the sanitizers' own checks and then warns of
  # values "maybe used uninitialized" inside the standard library; the plain
  # build keeps the warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    string(APPEND CMAKE_CXX_FLAGS " -Wno-maybe-uninitialized")
  endif()
endif()

# Runs one fuzzer for a bounded time (cmake -P, from the run targets of
# cmake/fuzz.cmake) and prints one line for it; its whole output goes to a
# log. A crash, a broken invariant or a hang prints the end of the log and
# fails, the input that did it kept under CRASHES.
#   -DFUZZER=<program> -DNAME=<target> -DSECONDS=<n> -DCORPUS=<dir>
#   -DSEEDS=<dir> -DCRASHES=<dir> -DLOG=<file>
file(MAKE_DIRECTORY ${CORPUS} ${CRASHES})
set(corpora ${CORPUS})
if(IS_DIRECTORY ${SEEDS})
  list(APPEND corpora ${SEEDS})
endif()
execute_process(
  COMMAND ${FUZZER} -max_total_time=${SECONDS} -timeout=10 -print_final_stats=1
          -artifact_prefix=${CRASHES}/${NAME}- ${corpora}
  RESULT_VARIABLE result
  OUTPUT_FILE ${LOG}
  ERROR_FILE ${LOG})
if(NOT result EQUAL 0)
  file(SIZE ${LOG} size)
  math(EXPR offset "${size} - 6000")
  if(offset LESS 0)
    set(offset 0)
  endif()
  file(READ ${LOG} tail OFFSET ${offset})
  message(NOTICE "${tail}")
  message(FATAL_ERROR "${NAME} failed (${result}): the input is in ${CRASHES}/, the whole log in ${LOG}")
endif()
file(STRINGS ${LOG} done REGEX "^Done [0-9]+ runs")
file(GLOB corpus ${CORPUS}/*)
list(LENGTH corpus size)
message(STATUS "${NAME}: ${done}, corpus ${size} inputs")

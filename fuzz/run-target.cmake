# Runs one fuzz target for a few seconds on its corpus.  Any crash,
# sanitizer report, leak or time-out makes libFuzzer end with a non-zero
# status, and the test fails; the input that caused it is kept under
# ARTIFACTS.
#   cmake -DTARGET=<program> -DCORPUS=<dir> -DARTIFACTS=<dir> -DRUNTIME=<asan .so>
#         -DSECONDS=<n> [-DSEEDS=<dir>] [-DDICT=<file>] -P run-target.cmake
# SEEDS, when the directory exists, is read as a further corpus (libFuzzer
# writes new inputs to the first directory only); DICT, when the file
# exists, gives libFuzzer the keywords of the input's language.
if(NOT EXISTS ${TARGET})
  message(FATAL_ERROR "${TARGET} has not been built")
endif()
file(MAKE_DIRECTORY ${CORPUS} ${ARTIFACTS})
get_filename_component(name ${TARGET} NAME)
set(seeds)
if(SEEDS AND IS_DIRECTORY ${SEEDS})
  set(seeds ${SEEDS})
endif()
set(dict)
if(DICT AND EXISTS ${DICT})
  set(dict -dict=${DICT})
endif()
# The shared sanitizer runtime has to come first among the program's
# libraries; preloading it ensures that.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env LD_PRELOAD=${RUNTIME}
          ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
          UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
          ${TARGET} -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=2048 ${dict}
          -print_final_stats=1 -artifact_prefix=${ARTIFACTS}/${name}- ${CORPUS} ${seeds}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${name} failed (${rc}); see the report above and ${ARTIFACTS}")
endif()

# Runs one libFuzzer target for $ENV{FUZZ_SECONDS} seconds (script mode, so
# the variable is read when the fuzzing starts, not when CMake configures).
#   -DFUZZER=<executable> -DNAME=<target> -DSEEDS=<seed corpus dir>
#   -DWORK=<build dir for the new corpus and artifacts> [-DDICT=<dictionary>]
set(seconds "$ENV{FUZZ_SECONDS}")
if(NOT seconds MATCHES "^[0-9]+$")
  set(seconds 60)
endif()

set(corpus ${WORK}/corpus/${NAME})
set(artifacts ${WORK}/artifacts)
file(MAKE_DIRECTORY ${corpus} ${artifacts} ${WORK}/scratch)

set(options -max_total_time=${seconds} -timeout=30 -rss_limit_mb=2560 -print_final_stats=1
            -artifact_prefix=${artifacts}/${NAME}-)
if(DICT)
  list(APPEND options -dict=${DICT})
endif()

message(STATUS "${NAME}: fuzzing for ${seconds} s")
execute_process(COMMAND ${FUZZER} ${options} ${corpus} ${SEEDS} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NAME} failed (${result}); the input is in ${artifacts}")
endif()

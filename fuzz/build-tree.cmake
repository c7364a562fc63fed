# Configures (once) and builds the fuzz tree: the fuzz targets and the
# libraries they link, nothing else.
#   cmake -DSOURCE=<source tree> -DTREE=<fuzz tree> -DCXX=<clang++> -DCC=<clang>
#         -DGENERATOR=<generator> -DJOBS=<n> -P build-tree.cmake
if(NOT EXISTS ${TREE}/CMakeCache.txt)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${TREE} -G ${GENERATOR}
            -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_C_COMPILER=${CC}
            -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARN_FUZZ=ON
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    file(REMOVE ${TREE}/CMakeCache.txt)
    message(FATAL_ERROR "configuring the fuzz tree failed (${rc})")
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${TREE} --target quarn_fuzz_targets -j ${JOBS}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the fuzz targets failed (${rc})")
endif()

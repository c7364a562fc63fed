# The fuzz build mode.  The ordinary build's fuzz tests (fuzz/CMakeLists.txt)
# configure a second build tree of this same source tree with clang++ and
# -DQUARN_FUZZ=ON.  In that tree every library is compiled with libFuzzer's
# coverage instrumentation and the address and undefined-behaviour
# sanitizers, and only the fuzz targets and the libraries they link are
# built.
option(QUARN_FUZZ "Build the fuzz targets with clang++, libFuzzer and the sanitizers" OFF)

if(QUARN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QUARN_FUZZ needs clang++ (-DCMAKE_CXX_COMPILER=clang++)")
  endif()
  # Any sanitizer report ends the run, so that the fuzz test fails.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  # The shared sanitizer runtime: the instrumented libraries then link on
  # their own (they are linked with --no-undefined) and share one runtime
  # with the fuzz program.
  add_link_options(-fsanitize=fuzzer-no-link,address,undefined -shared-libsan)
  # The build-time tools (the verb compiler writes a header the engine
  # needs) run in this tree too: they find that runtime by their runpath.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-${CMAKE_SYSTEM_PROCESSOR}.so
                  OUTPUT_VARIABLE quarn_asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(quarn_asan_dir "${quarn_asan_runtime}" DIRECTORY)
  list(APPEND CMAKE_BUILD_RPATH "${quarn_asan_dir}")
endif()

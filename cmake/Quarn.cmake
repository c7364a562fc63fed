# Helpers shared by every folder.
#
# quarn_module(<target> DOSNAME <NAME> SOURCES ... [LINKS ...])
#   A deliverable or outside module: lib<name in lower case>.so in the
#   installation directory, hidden visibility, -Bsymbolic so that a
#   library's own private names always bind inside it, and a runpath of
#   $ORIGIN alone: a copy of the installation finds its libraries in
#   itself and never in the build tree it came from.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(QUARN_EXPORTS_DIR ${CMAKE_BINARY_DIR}/exports)

# quarn_module_exports(<target> <library name>)
#   Exports from lib<name>.so exactly what its own sources declare
#   (QN_EXPORT, QN_API): just before the link, cmake/module_exports.py
#   reads the target's object files and writes the list
#   build/exports/<name>.exports and the version script <name>.map that
#   makes everything else local.  The export test compares every module
#   with its list.
function(quarn_module_exports target lname)
  set(list ${QUARN_EXPORTS_DIR}/${lname}.exports)
  set(script ${QUARN_EXPORTS_DIR}/${lname}.map)
  add_custom_command(TARGET ${target} PRE_LINK
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QUARN_EXPORTS_DIR}
    COMMAND ${Python3_EXECUTABLE} ${QUARN_SOURCE_ROOT}/cmake/module_exports.py
            ${list} ${script} "$<TARGET_OBJECTS:${target}>"
    COMMAND_EXPAND_LISTS VERBATIM)
  target_link_options(${target} PRIVATE -Wl,--version-script=${script})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${QUARN_SOURCE_ROOT}/cmake/module_exports.py)
  set_property(GLOBAL APPEND PROPERTY QUARN_MODULE_TARGETS ${target})
endfunction()

function(quarn_module target)
  cmake_parse_arguments(Q "" "DOSNAME" "SOURCES;LINKS;INCLUDES" ${ARGN})
  add_library(${target} SHARED ${Q_SOURCES})
  string(TOLOWER "${Q_DOSNAME}" lname)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${lname}
    PREFIX lib
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "$ORIGIN")
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic -Wl,--no-undefined)
  quarn_module_exports(${target} ${lname})
  target_compile_definitions(${target} PRIVATE QN_MODULE_NAME="${Q_DOSNAME}")
  if(Q_INCLUDES)
    target_include_directories(${target} PUBLIC ${Q_INCLUDES})
  endif()
  if(Q_LINKS)
    target_link_libraries(${target} PUBLIC ${Q_LINKS})
  endif()
endfunction()

# quarn_test(<target> SOURCES ... [LINKS ...])
#   A GoogleTest program in the build's test directory.  It links the
#   platform library from the installation directory, so the module loader
#   finds the modules there; and the engine's file search finds the data
#   files (the message file) there (tests/support/test_environment.cpp).
function(quarn_test target)
  cmake_parse_arguments(Q "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${target} ${Q_SOURCES} ${QUARN_SOURCE_ROOT}/tests/support/test_environment.cpp)
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${QUARN_TEST_DIR}
    BUILD_RPATH "${QUARN_DIR}")
  target_link_libraries(${target} PRIVATE ${Q_LINKS} GTest::gtest GTest::gtest_main)
  target_include_directories(${target} PRIVATE ${QUARN_SOURCE_ROOT}/tests/support)
  target_compile_definitions(${target} PRIVATE
    QUARN_DIR="${QUARN_DIR}" QUARN_SOURCE_ROOT="${QUARN_SOURCE_ROOT}"
    QUARN_TEST_WINDIR="${CMAKE_BINARY_DIR}/test-windir")
  include(GoogleTest)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QUARN_DIR=${QUARN_DIR}")
endfunction()

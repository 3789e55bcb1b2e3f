# Shared build helpers.
find_package(GTest REQUIRED)
include(GoogleTest)
include(${CMAKE_CURRENT_LIST_DIR}/LayerTargets.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/TestCosts.cmake)

set(CORVANE_TEST_HOME ${CMAKE_BINARY_DIR}/test-home)

# corvane_add_test(NAME <name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>]
#                  [ENV <VAR=value...>] [SERIAL])
# One GoogleTest executable; its cases are discovered when CTest runs, each with
# an isolated HOME so settings never touch the developer's own.
function(corvane_add_test)
  cmake_parse_arguments(T "SERIAL" "NAME" "SOURCES;LIBS;LABELS;ENV;LAUNCHER" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-bin)
  # Line tables only: a failing case still shows file and line in its backtrace, and a test program
  # compiles in half the time of one with full debug information (a Debug build has it all).
  target_compile_options(${T_NAME} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>)
  target_compile_definitions(${T_NAME} PRIVATE
    CORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    CORVANE_BINARY_DIR="${CMAKE_BINARY_DIR}"
    CORVANE_DATA_SOURCE_DIR="${CORVANE_DATA_SOURCE_DIR}"
    CORVANE_BUNDLE_DIR="${CORVANE_BUNDLE_DIR}"
    CORVANE_PLUGIN_DIR="${CORVANE_PLUGIN_DIR}")
  # Each case runs in a fresh home below this program's folder (isolated-home.sh).
  set(env
    HOME=${CORVANE_TEST_HOME}/${T_NAME}
    POCL_CACHE_DIR=${CMAKE_BINARY_DIR}/pocl-cache
    ${T_ENV})
  # The environment goes through env(1) as the test's launcher: list-valued test
  # properties do not survive test discovery intact.
  # LAUNCHER: a command the test program runs under, before the environment is set.
  set(launcher ${T_LAUNCHER} /usr/bin/env ${env} /bin/sh ${CMAKE_SOURCE_DIR}/cmake/isolated-home.sh)
  set_target_properties(${T_NAME} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
  # Listing starts each program as its cases do (a GUI program makes its application first), which
  # under the sanitizers on a busy machine can take minutes.
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 300)
  # Labels are set after discovery from the list of discovered names: a list value
  # passed through gtest_discover_tests keeps only its first element.
  # SERIAL: the cases run while no other test runs, e.g. whole benchmark runs whose window must
  # keep the display's focus (another test's new window would take it and stop the run).
  set(properties)
  if(T_LABELS)
    string(APPEND properties " LABELS \"${T_LABELS}\"")
  endif()
  if(T_SERIAL)
    string(APPEND properties " RUN_SERIAL TRUE")
  endif()
  if(properties)
    set(label_script ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake)
    file(WRITE ${label_script}
      "if(${T_NAME}_TESTS)\n  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES${properties})\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_script})
  endif()
  corvane_write_test_costs(${T_NAME})
endfunction()

# corvane_add_plugin(<name> CLASSES <sources...> FACTORY <sources...>): a test plug-in.
# Its classes become the static library <name>_classes, compiled once for the module and the
# plug-in's tests (which include its headers by their path from the source root). The module,
# build/plugins/<name>.so, adds the factory it exports; only the factory is exported, so every
# module keeps its own runtime globals.
function(corvane_add_plugin name)
  cmake_parse_arguments(P "" "" "CLASSES;FACTORY" ${ARGN})
  add_library(${name}_classes STATIC ${P_CLASSES})
  target_link_libraries(${name}_classes PUBLIC cvx_testbase)
  add_library(${name} MODULE ${P_FACTORY})
  target_link_libraries(${name} PRIVATE ${name}_classes)
  set_target_properties(${name}_classes ${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${CORVANE_PLUGIN_DIR})
  set(exports ${CMAKE_SOURCE_DIR}/cmake/plugin-exports.map)
  target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined -Wl,--version-script=${exports})
  set_target_properties(${name} PROPERTIES LINK_DEPENDS ${exports})
endfunction()

# corvane_host_program(<target>): a program of the host. Only the shared libraries it calls
# into are needed at load time: Qt's targets bring libGL onto the link line, and the host must
# start (and say so) on a machine without OpenCL or a usable OpenGL.
function(corvane_host_program target)
  target_link_options(${target} PRIVATE -Wl,--as-needed)
endfunction()

# corvane_warn_every_target(<options...>): the warning options on every compiled target below the
# source root, ahead of its own options so a target can still turn one off.
function(corvane_warn_every_target)
  corvane_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      get_target_property(options ${target} COMPILE_OPTIONS)
      if(NOT options)
        set(options "")
      endif()
      set_target_properties(${target} PROPERTIES COMPILE_OPTIONS "${ARGN};${options}")
    endif()
  endforeach()
endfunction()

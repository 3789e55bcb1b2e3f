# Shared build helpers.
find_package(GTest REQUIRED)
include(GoogleTest)
include(${CMAKE_CURRENT_LIST_DIR}/LayerTargets.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/TestCosts.cmake)

set(CORVANE_TEST_HOME ${CMAKE_BINARY_DIR}/test-home)

# corvane_use_fast_linker(): links with mold, else lld, where the compiler can use one; a machine
# with neither links with the default linker. CORVANE_LINKER=default keeps the default.
macro(corvane_use_fast_linker)
  set(CORVANE_LINKER "" CACHE STRING "mold, lld or default; empty picks the first that works")
  set(corvane_linkers mold lld)
  if(CORVANE_LINKER)
    set(corvane_linkers ${CORVANE_LINKER})
  endif()
  include(CheckLinkerFlag)
  foreach(linker ${corvane_linkers})
    if(linker STREQUAL "default")
      break()
    endif()
    check_linker_flag(CXX -fuse-ld=${linker} CORVANE_LINKER_${linker}_WORKS)
    if(CORVANE_LINKER_${linker}_WORKS)
      add_link_options(-fuse-ld=${linker})
      message(STATUS "Linking with ${linker}")
      break()
    endif()
  endforeach()
endmacro()

# corvane_add_test(NAME <name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>]
#                  [ENV <VAR=value...>] [SERIAL] [OPTIMIZED])
# One GoogleTest executable, linked with the tests' processes (zu_testing); its cases are
# discovered when CTest runs, each with an isolated HOME so settings never touch the developer's own.
# OPTIMIZED: the program's own sources keep the build type's optimisation, for a test whose own
# code does heavy work; the others are compiled at -Og (the libraries they test keep theirs).
function(corvane_add_test)
  cmake_parse_arguments(T "SERIAL;OPTIMIZED" "NAME" "SOURCES;LIBS;LABELS;ENV;LAUNCHER" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} zu_testing GTest::gtest GTest::gtest_main)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-bin)
  # Test code is mostly GoogleTest's macros: -Og compiles them in four fifths of the time -O2 takes.
  if(NOT T_OPTIMIZED)
    target_compile_options(${T_NAME} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-Og>)
  endif()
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

# corvane_add_lock_rule_cases(<target> FILTER <gtest filter> [LABELS <labels...>] [RESOURCE_LOCK <name>])
# Runs the cases of a corvane_add_test program that the filter names again under each rule of locks
# a user's home on the network may have (zu/testing/LockRules.cpp preloaded into the case's
# processes), each case a process of its own in its own home as the program's are: CTest tests
# nfs_locks/<case>, flock as the Linux NFS client takes it, and no_locks/<case>, every lock refused
# with ENOLCK as on a mount without its lock service. CORVANE_TEST_VARIANT names the rule to the
# case, whose scratch folder is then its own (zu/testing/Scratch.h).
function(corvane_add_lock_rule_cases target)
  cmake_parse_arguments(L "" "FILTER;RESOURCE_LOCK" "LABELS" ${ARGN})
  # RESOURCE_LOCK: a folder the cases share with cases of the real locks (the host's output folder),
  # which must not run beside them: a process without locks cannot see the others' locks.
  set(lock_property)
  if(L_RESOURCE_LOCK)
    set(lock_property " RESOURCE_LOCK \"${L_RESOURCE_LOCK}\"")
  endif()
  foreach(rule nfs none)
    set(variant ${rule}_locks)
    if(rule STREQUAL "none")
      set(variant no_locks)
    endif()
    set(tests ${target}_${variant}_TESTS)
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 300
      TEST_PREFIX ${variant}/
      TEST_FILTER ${L_FILTER}
      TEST_LIST ${tests})
    add_dependencies(${target} corvane_locks_${rule})
    # Set after discovery from the list of discovered names: list values passed through
    # gtest_discover_tests keep only their first element.
    set(environment "LD_PRELOAD=path_list_append:$<TARGET_FILE:corvane_locks_${rule}>;CORVANE_TEST_VARIANT=set:${variant}")
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_${variant}_properties.cmake)
    file(GENERATE OUTPUT ${script} CONTENT
      "if(${tests})\n  set_tests_properties(\${${tests}} PROPERTIES ENVIRONMENT_MODIFICATION \"${environment}\" LABELS \"${L_LABELS}\"${lock_property})\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  endforeach()
endfunction()

# corvane_add_plugin(<name> CLASSES <sources...> FACTORY <sources...>): a test plug-in.
# Its classes become the static library <name>_classes, compiled once for the module and the
# plug-in's tests (which include its headers by their path from the source root). The module,
# build/plugins/<name>.so, adds the factory it exports (corvane_link_as_plugin).
function(corvane_add_plugin name)
  cmake_parse_arguments(P "" "" "CLASSES;FACTORY" ${ARGN})
  add_library(${name}_classes STATIC ${P_CLASSES})
  target_link_libraries(${name}_classes PUBLIC cvx_testbase)
  set_target_properties(${name}_classes PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  add_library(${name} MODULE ${P_FACTORY})
  target_link_libraries(${name} PRIVATE ${name}_classes)
  corvane_link_as_plugin(${name})
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CORVANE_PLUGIN_DIR})
endfunction()

# corvane_link_as_plugin(<module>): a MODULE library built and linked as every plug-in is: no
# "lib" prefix, hidden visibility, the static libraries' symbols kept inside it
# (--exclude-libs,ALL), and only its create_test_* factory exported. So each module keeps its own
# copy of the static libraries and their globals; what the runtime library keeps for the whole
# process it finds in zu_process, loaded once.
function(corvane_link_as_plugin target)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  set(exports ${CMAKE_SOURCE_DIR}/cmake/plugin-exports.map)
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined -Wl,--version-script=${exports})
  set_target_properties(${target} PROPERTIES LINK_DEPENDS ${exports})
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

# corvane_reaches_window_system(<file> <out>): whether the file includes X11's or GL's headers,
# directly or through our own headers (named from the source root or beside the file).
function(corvane_reaches_window_system path out)
  get_property(known GLOBAL PROPERTY corvane_window_system_${path} SET)
  if(known)
    get_property(result GLOBAL PROPERTY corvane_window_system_${path})
    set(${out} ${result} PARENT_SCOPE)
    return()
  endif()
  # Taken as not reaching while its includes are read: an include cycle ends here.
  set_property(GLOBAL PROPERTY corvane_window_system_${path} FALSE)
  set(result FALSE)
  get_filename_component(dir ${path} DIRECTORY)
  file(STRINGS ${path} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line ${includes})
    if(line MATCHES "<(X11|GL)/")
      set(result TRUE)
      break()
    endif()
    if(line MATCHES "\"([^\"]+)\"")
      set(name ${CMAKE_MATCH_1})
      foreach(candidate ${CMAKE_SOURCE_DIR}/${name} ${dir}/${name})
        if(EXISTS ${candidate})
          corvane_reaches_window_system(${candidate} reaches)
          if(reaches)
            set(result TRUE)
          endif()
          break()
        endif()
      endforeach()
      if(result)
        break()
      endif()
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY corvane_window_system_${path} ${result})
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# corvane_unity_build(): every target of ours compiles its sources in batches of one translation
# unit each (CMake's unity build). The headers of GoogleTest, Qt and the standard library are then
# read once per batch instead of once per file, which takes a fresh build to less than half its
# time. A source that reaches the window system's headers (X11, GL, GLEW), directly or through a
# header of ours, is compiled alone: those headers define macros (Bool, Status, None) that break
# Qt's, and GLEW must come before any GL header. CORVANE_UNITY_BUILD=OFF compiles every file alone.
function(corvane_unity_build)
  option(CORVANE_UNITY_BUILD "Compile each target's sources in batches" ON)
  if(NOT CORVANE_UNITY_BUILD)
    return()
  endif()
  corvane_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    # A target that turned batching off keeps it off.
    get_property(chosen TARGET ${target} PROPERTY UNITY_BUILD SET)
    if(chosen)
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    set(counted "")
    foreach(source ${sources})
      if(NOT source MATCHES "\\.(cpp|cc|cxx|c)$")
        continue()
      endif()
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${dir})
      # Generated sources (resources, data tables) are made at build time and include none.
      if(EXISTS ${path})
        corvane_reaches_window_system(${path} hit)
        if(hit)
          set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
      endif()
      # A program takes from an archive only the members it needs: a library's batches hold up to
      # 16 sources of one folder, so a program takes only the folders it uses.
      if(type STREQUAL "STATIC_LIBRARY")
        get_source_file_property(group ${path} TARGET_DIRECTORY ${target} UNITY_GROUP)
        if(NOT group)
          get_filename_component(folder ${path} DIRECTORY)
          file(RELATIVE_PATH folder ${dir} ${folder})
          string(MAKE_C_IDENTIFIER "folder_${folder}" folder)
          if(NOT DEFINED count_${folder})
            set(count_${folder} 0)
          endif()
          math(EXPR batch "${count_${folder}} / 16")
          math(EXPR count_${folder} "${count_${folder}} + 1")
          list(APPEND counted count_${folder})
          set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${folder}_${batch})
        endif()
      endif()
    endforeach()
    foreach(counter ${counted})
      unset(${counter})
    endforeach()
    if(type STREQUAL "STATIC_LIBRARY")
      set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
    # A batch includes its sources, so GCC takes their anonymous-namespace types for a header's
    # (clang, which the fuzz build uses, has no such warning and would warn of the option).
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endforeach()
endfunction()

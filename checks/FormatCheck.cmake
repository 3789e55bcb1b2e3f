# cmake -DSOURCE=<tree> -DCLANG_FORMAT=<clang-format> -P FormatCheck.cmake
# Fails when a tracked C++ file differs from what the repository's .clang-format makes of it, and
# names each such file.
# The file list has no empty entries worth keeping.
cmake_policy(SET CMP0007 NEW)
find_program(GIT git REQUIRED)
execute_process(COMMAND ${GIT} -C ${SOURCE} ls-files -- "*.cpp" "*.h"
  OUTPUT_VARIABLE tracked RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${SOURCE} is not a git work tree: the tracked files cannot be listed")
endif()
string(REPLACE "\n" ";" tracked "${tracked}")
list(FILTER tracked EXCLUDE REGEX "^$")
# One run over every file; each complaint starts with the file's name.
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${tracked}
  WORKING_DIRECTORY ${SOURCE} RESULT_VARIABLE status ERROR_VARIABLE complaints OUTPUT_QUIET)
if(NOT status EQUAL 0)
  string(REGEX MATCHALL "(^|\n)[^:\n]+:[0-9]+:[0-9]+: (warning|error):" hits "${complaints}")
  set(unformatted)
  foreach(hit ${hits})
    string(REGEX REPLACE "^\n?([^:]+):.*" "\\1" file "${hit}")
    list(APPEND unformatted ${file})
  endforeach()
  list(REMOVE_DUPLICATES unformatted)
  list(JOIN unformatted "\n  " listed)
  message(FATAL_ERROR "Not formatted with .clang-format (run clang-format -i on them):\n  ${listed}")
endif()

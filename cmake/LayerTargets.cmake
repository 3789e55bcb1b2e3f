# corvane_write_target_list(<file>): every target of the build, one a line, for the layer check
# (checks/LayerCheck.cpp): name, folder, type, sources, links, dependencies and include folders,
# separated by tabs. Called once every target exists; the file is written when the build is
# generated.
#
# Links are written as the build files spell them, generator expressions unevaluated, so a
# target named inside one ($<TARGET_OBJECTS:...>, $<LINK_ONLY:...>, $<TARGET_FILE:...> in a
# link option) is held to the table like a plain link. Dependencies are add_dependencies().
function(corvane_write_target_list output)
  corvane_targets_below(${CMAKE_SOURCE_DIR} targets)
  set(lines "")
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    set(links "")
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES LINK_OPTIONS INTERFACE_LINK_OPTIONS)
      get_target_property(items ${target} ${property})
      if(items)
        list(APPEND links ${items})
      endif()
    endforeach()
    # "$<" is written as "$<1:$><", which the generation turns back into "$<".
    string(REPLACE "$<" "$<1:$><" links "${links}")
    get_target_property(dependencies ${target} MANUALLY_ADDED_DEPENDENCIES)
    if(NOT dependencies)
      set(dependencies "")
    endif()
    string(APPEND lines "${target}\t${dir}\t${type}\t$<JOIN:$<TARGET_PROPERTY:${target},SOURCES>,;>\t"
      "${links}\t${dependencies}\t$<JOIN:$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>,;>\n")
  endforeach()
  file(GENERATE OUTPUT ${output} CONTENT "${lines}")
endfunction()

# corvane_write_binary_list(<file> [EXCEPT <targets...>]): the file of every program and library the
# build makes (executables, shared libraries, modules), one a line, for the RUNPATH check
# (checks/RunpathCheck.cmake); written when the build is generated.
function(corvane_write_binary_list output)
  cmake_parse_arguments(B "" "" "EXCEPT" ${ARGN})
  corvane_targets_below(${CMAKE_SOURCE_DIR} targets)
  set(lines "")
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$" AND NOT target IN_LIST B_EXCEPT)
      string(APPEND lines "$<TARGET_FILE:${target}>\n")
    endif()
  endforeach()
  file(GENERATE OUTPUT ${output} CONTENT "${lines}")
endfunction()

function(corvane_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child ${children})
    corvane_targets_below(${child} child_targets)
    list(APPEND targets ${child_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# corvane_check_layers_before_compiling(<checker> <table> <target list>): runs the layer check as
# a step of the build that every compile of ours waits for, so an include or link across the
# table fails the build, not only a test. The check names the files it read (a dependency file),
# so it runs again when one of them, the table or the set of tracked files changes.
function(corvane_check_layers_before_compiling checker table list)
  set(stamp ${CMAKE_BINARY_DIR}/layer-check.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${checker} --source ${CMAKE_SOURCE_DIR} --build ${CMAKE_BINARY_DIR} --table ${table}
            --targets ${list} --depfile ${stamp}.d --output ${stamp}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${checker} ${table} ${list}
    DEPFILE ${stamp}.d
    COMMENT "Checking the layers"
    VERBATIM)
  add_custom_target(layer_check_step DEPENDS ${stamp})
  corvane_compiles_wait_for(layer_check_step)
endfunction()

# corvane_check_opens_before_compiling(<checker> <allow-list>): runs the open check the same way,
# so a data file opened past the confined open fails the build.
function(corvane_check_opens_before_compiling checker allow)
  set(stamp ${CMAKE_BINARY_DIR}/open-check.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${checker} --source ${CMAKE_SOURCE_DIR} --allow ${allow} --depfile ${stamp}.d --output ${stamp}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${checker} ${allow}
    DEPFILE ${stamp}.d
    COMMENT "Checking the opens of data files"
    VERBATIM)
  add_custom_target(open_check_step DEPENDS ${stamp})
  corvane_compiles_wait_for(open_check_step)
endfunction()

# Every target of ours but the check programs (CORVANE_CHECK_PROGRAMS) waits for step.
function(corvane_compiles_wait_for step)
  corvane_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(each ${targets})
    get_target_property(type ${each} TYPE)
    if(NOT each IN_LIST CORVANE_CHECK_PROGRAMS AND NOT type STREQUAL "UTILITY"
       AND NOT type STREQUAL "INTERFACE_LIBRARY")
      add_dependencies(${each} ${step})
    endif()
  endforeach()
endfunction()

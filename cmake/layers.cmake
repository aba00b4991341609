# The layers as the build keeps them, from one table (cmake/layers.txt):
#
#   murvane_layers(TABLE file)        reads the table and adds the check_layers target, which
#                                     runs scripts/check_layers.py on the same table;
#   murvane_layer(library SOURCES ... USES ...)
#                                     adds a layer's static library, linked to the libraries
#                                     of the layers it stands on; USES names outside
#                                     libraries only (ncurses, zlib), never a layer's;
#   murvane_layer_libraries(var layer) the libraries a layer may link: its own and those
#                                     of every layer below it;
#   murvane_layers_under(var layers...) those layers and every layer below them, lowest
#                                     first;
#   murvane_layer_resets(file layers...) writes a ResetProgramState() that runs the
#                                     resets of those layers and the layers below them.
#
# At the end of the configure, every library and program depends on check_layers, so a
# wrong-way include fails any target that is built, and a layer's library that reaches a
# library it may not use (directly or through another target) fails the configure.

get_filename_component(MURVANE_LAYER_CHECKER ${CMAKE_CURRENT_LIST_DIR}/../scripts/check_layers.py ABSOLUTE)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(murvane_layers)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "TABLE" "")
  file(STRINGS ${arg_TABLE} rows)
  set(names "")
  set(sources "")
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "#.*" "" row "${row}")
    string(STRIP "${row}" row)
    if(row STREQUAL "")
      continue()
    endif()
    string(REGEX REPLACE "[ \t]+" ";" fields "${row}")
    list(POP_FRONT fields name library files)
    set(may_use ${library})
    set(under ${name})
    foreach(below IN LISTS fields)
      if(NOT below IN_LIST names)
        message(FATAL_ERROR "${arg_TABLE}: ${name} stands on ${below}, which is not listed above it")
      endif()
      get_property(below_may_use GLOBAL PROPERTY MURVANE_LAYER_MAY_USE_${below})
      list(APPEND may_use ${below_may_use})
      get_property(below_under GLOBAL PROPERTY MURVANE_LAYER_UNDER_${below})
      list(APPEND under ${below_under})
    endforeach()
    list(REMOVE_DUPLICATES may_use)
    set_property(GLOBAL PROPERTY MURVANE_LAYER_UNDER_${name} ${under})
    set_property(GLOBAL PROPERTY MURVANE_LAYER_FILES_${name} ${files})
    set_property(GLOBAL PROPERTY MURVANE_LAYER_LIBRARY_${name} ${library})
    set_property(GLOBAL PROPERTY MURVANE_LAYER_MAY_USE_${name} ${may_use})
    set_property(GLOBAL PROPERTY MURVANE_LAYER_OF_${library} ${name})
    set_property(GLOBAL PROPERTY MURVANE_LAYER_STANDS_ON_${library} ${fields})
    list(APPEND names ${name})
    string(REGEX MATCH "^.*/" dir "${files}")
    list(APPEND sources ${CMAKE_SOURCE_DIR}/${dir}*.h ${CMAKE_SOURCE_DIR}/${dir}*.cpp)
  endforeach()
  set_property(GLOBAL PROPERTY MURVANE_LAYER_NAMES ${names})

  file(GLOB_RECURSE layered_files CONFIGURE_DEPENDS ${sources})
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${arg_TABLE})
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/layers.checked
    COMMAND ${Python3_EXECUTABLE} ${MURVANE_LAYER_CHECKER} --layers ${arg_TABLE} ${CMAKE_SOURCE_DIR}
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/layers.checked
    DEPENDS ${layered_files} ${MURVANE_LAYER_CHECKER} ${arg_TABLE}
    COMMENT "Checking the includes against the layers")
  add_custom_target(check_layers ALL DEPENDS ${CMAKE_BINARY_DIR}/layers.checked)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL murvane_enforce_layers)
endfunction()

function(murvane_layer_libraries var layer)
  get_property(may_use GLOBAL PROPERTY MURVANE_LAYER_MAY_USE_${layer})
  if(NOT may_use)
    message(FATAL_ERROR "No layer ${layer} in the table of layers")
  endif()
  set(${var} ${may_use} PARENT_SCOPE)
endfunction()

# The given layers and every layer below them, in the table's order (lowest first).
function(murvane_layers_under var)
  set(wanted "")
  foreach(layer IN LISTS ARGN)
    get_property(under GLOBAL PROPERTY MURVANE_LAYER_UNDER_${layer})
    if(NOT under)
      message(FATAL_ERROR "No layer ${layer} in the table of layers")
    endif()
    list(APPEND wanted ${under})
  endforeach()
  get_property(names GLOBAL PROPERTY MURVANE_LAYER_NAMES)
  set(found "")
  foreach(name IN LISTS names)
    if(name IN_LIST wanted)
      list(APPEND found ${name})
    endif()
  endforeach()
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# Each layer's reset, Reset<Name>State() for the last part of its name, is declared in its
# folder's layer_reset.h (the record's in its own header). Writes file with
# ResetProgramState(), which runs the resets of the given layers and those below them,
# lowest first.
function(murvane_layer_resets file)
  murvane_layers_under(names ${ARGN})
  set(includes "")
  set(calls "")
  foreach(name IN LISTS names)
    get_property(files GLOBAL PROPERTY MURVANE_LAYER_FILES_${name})
    if(files MATCHES "/$")
      string(APPEND includes "#include \"${files}layer_reset.h\"\n")
    else()
      string(APPEND includes "#include \"${files}h\"\n")
    endif()
    string(REGEX REPLACE ".*/" "" short "${name}")
    string(SUBSTRING "${short}" 0 1 first)
    string(TOUPPER "${first}" first)
    string(SUBSTRING "${short}" 1 -1 rest)
    string(APPEND calls "    Reset${first}${rest}State();\n")
  endforeach()
  file(GENERATE OUTPUT ${file} CONTENT
"// Made by the build from cmake/layers.txt: the resets of the layers this program links,
// lowest first.
#include \"support/program_state.h\"

${includes}
void ResetProgramState() {
${calls}}
")
endfunction()

set_property(GLOBAL PROPERTY MURVANE_CORE_SOURCES "")
function(murvane_layer library)
  cmake_parse_arguments(PARSE_ARGV 1 layer "" "" "SOURCES;USES")
  get_property(name GLOBAL PROPERTY MURVANE_LAYER_OF_${library})
  if(NOT name)
    message(FATAL_ERROR "${library} is no layer's library in the table of layers")
  endif()
  foreach(used IN LISTS layer_USES)
    get_property(used_layer GLOBAL PROPERTY MURVANE_LAYER_OF_${used})
    if(used_layer)
      message(FATAL_ERROR "${library} names the layer library ${used}: the table of layers says what it stands on")
    endif()
  endforeach()
  set(stands_on "")
  get_property(below GLOBAL PROPERTY MURVANE_LAYER_STANDS_ON_${library})
  foreach(b IN LISTS below)
    get_property(l GLOBAL PROPERTY MURVANE_LAYER_LIBRARY_${b})
    list(APPEND stands_on ${l})
  endforeach()
  add_library(${library} STATIC ${layer_SOURCES})
  target_include_directories(${library} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${library} PUBLIC ${stands_on} ${layer_USES})
  set_property(GLOBAL APPEND PROPERTY MURVANE_CORE_SOURCES ${layer_SOURCES})
endfunction()

# The layer libraries a target reaches through its links, other targets included.
function(murvane_reached_layers var target)
  get_property(seen GLOBAL PROPERTY MURVANE_LAYER_WALK_SEEN)
  if(target IN_LIST seen)
    set(${var} "" PARENT_SCOPE)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY MURVANE_LAYER_WALK_SEEN ${target})
  get_target_property(type ${target} TYPE)
  set(links "")
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(direct ${target} LINK_LIBRARIES)
    if(direct)
      list(APPEND links ${direct})
    endif()
  endif()
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  if(interface)
    list(APPEND links ${interface})
  endif()
  set(reached "")
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
    if(NOT TARGET ${link})
      continue()
    endif()
    get_property(layer GLOBAL PROPERTY MURVANE_LAYER_OF_${link})
    if(layer)
      list(APPEND reached ${link})
    endif()
    murvane_reached_layers(further ${link})
    list(APPEND reached ${further})
  endforeach()
  list(REMOVE_DUPLICATES reached)
  set(${var} ${reached} PARENT_SCOPE)
endfunction()

function(murvane_directory_targets var dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    murvane_directory_targets(more ${sub})
    list(APPEND targets ${more})
  endforeach()
  set(${var} ${targets} PARENT_SCOPE)
endfunction()

function(murvane_enforce_layers)
  get_property(names GLOBAL PROPERTY MURVANE_LAYER_NAMES)
  foreach(name IN LISTS names)
    get_property(library GLOBAL PROPERTY MURVANE_LAYER_LIBRARY_${name})
    if(NOT TARGET ${library})
      continue()
    endif()
    get_property(may_use GLOBAL PROPERTY MURVANE_LAYER_MAY_USE_${name})
    set_property(GLOBAL PROPERTY MURVANE_LAYER_WALK_SEEN "")
    murvane_reached_layers(reached ${library})
    foreach(r IN LISTS reached)
      if(NOT r IN_LIST may_use)
        get_property(r_layer GLOBAL PROPERTY MURVANE_LAYER_OF_${r})
        message(FATAL_ERROR "${library} (${name}) links ${r} (${r_layer}), which it may not use")
      endif()
    endforeach()
  endforeach()

  murvane_directory_targets(targets ${CMAKE_SOURCE_DIR})
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      add_dependencies(${t} check_layers)
    endif()
  endforeach()
endfunction()

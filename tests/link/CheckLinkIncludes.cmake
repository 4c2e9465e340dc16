cmake_minimum_required(VERSION 3.18)

# Fails when a file of the module link reaches a header of the panel, by
# whatever path: through the include paths of the link's target, through a
# path of its own ("../panel/..."), or through another header it includes.
# Also fails when one of the link's include paths itself holds the panel's
# folder, so that a plain #include of a panel header would compile.
#
#   cmake -DLINK_DIR=<src/link> -DPANEL_DIR=<src/panel> -DPROJECT_DIR=<root>
#         -DSEARCH_DIRS=<dir|dir|...> -P CheckLinkIncludes.cmake

foreach(required LINK_DIR PANEL_DIR PROJECT_DIR SEARCH_DIRS)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "CheckLinkIncludes.cmake needs -D${required}=...")
  endif()
endforeach()

get_filename_component(panel_real "${PANEL_DIR}" REALPATH)
get_filename_component(project_real "${PROJECT_DIR}" REALPATH)
string(REPLACE "|" ";" search_dirs "${SEARCH_DIRS}")

set(failures "")

# Is `path` the folder `folder` or inside it?
function(is_within path folder result)
  string(LENGTH "${folder}/" prefix_length)
  string(SUBSTRING "${path}/" 0 ${prefix_length} head)
  if(head STREQUAL "${folder}/")
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

set(real_search_dirs "")
foreach(dir ${search_dirs})
  if(dir STREQUAL "")
    continue()
  endif()
  get_filename_component(dir_real "${dir}" REALPATH)
  is_within("${panel_real}" "${dir_real}" holds_panel)
  if(holds_panel)
    string(APPEND failures "  the include path ${dir} holds the panel's folder\n")
  endif()
  list(APPEND real_search_dirs "${dir_real}")
endforeach()

file(GLOB_RECURSE queue "${LINK_DIR}/*.h" "${LINK_DIR}/*.hpp" "${LINK_DIR}/*.cpp" "${LINK_DIR}/*.c")
list(LENGTH queue link_file_count)
if(link_file_count EQUAL 0)
  message(FATAL_ERROR "no sources found in ${LINK_DIR}")
endif()
set(visited ${queue})
# Which file of the link brought each header in, for the message.
foreach(file ${queue})
  set(reached_from_${file} "${file}")
endforeach()

while(queue)
  list(POP_FRONT queue file)
  file(STRINGS "${file}" include_lines REGEX "^[ \t]*#[ \t]*include")
  get_filename_component(file_dir "${file}" DIRECTORY)
  foreach(line ${include_lines})
    if(NOT line MATCHES "#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
      continue()
    endif()
    set(kind "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    set(candidates "")
    if(kind STREQUAL "\"")
      list(APPEND candidates "${file_dir}/${name}")
    endif()
    if(IS_ABSOLUTE "${name}")
      list(APPEND candidates "${name}")
    endif()
    foreach(dir ${real_search_dirs})
      list(APPEND candidates "${dir}/${name}")
    endforeach()
    foreach(candidate ${candidates})
      if(NOT EXISTS "${candidate}" OR IS_DIRECTORY "${candidate}")
        continue()
      endif()
      get_filename_component(real "${candidate}" REALPATH)
      is_within("${real}" "${panel_real}" in_panel)
      if(in_panel)
        string(APPEND failures
               "  ${file} includes \"${name}\", which is ${real} (reached from ${reached_from_${file}})\n")
        continue()
      endif()
      # Headers of the project are followed; the system's are not ours.
      is_within("${real}" "${project_real}" in_project)
      if(in_project AND NOT real IN_LIST visited)
        list(APPEND visited "${real}")
        list(APPEND queue "${real}")
        set(reached_from_${real} "${reached_from_${file}}")
      endif()
    endforeach()
  endforeach()
endwhile()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "The module link reaches the panel:\n${failures}")
endif()
list(LENGTH visited checked)
message(STATUS "The module link reaches no header of the panel (${checked} files looked at)")

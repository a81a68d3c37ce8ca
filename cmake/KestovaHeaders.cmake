# kestova_public_headers(<target> <folder> <header>...)
# Gives <target> an include root of its own in the build tree holding only the
# listed headers of the current source folder, as <folder>/<header> (links to
# the sources). The headers keep their spelling (`#include "capture/monitors.h"`),
# but only a target that links <target> finds them: the build states the
# layers that the folders show. A folder with nested libraries (platform/,
# host/) lists its own headers only; each nested library has its own root.
function(kestova_public_headers target folder)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  # Made afresh at each configure, so a header dropped from the list is gone.
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${folder})
  foreach(header IN LISTS ARGN)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
      message(FATAL_ERROR "${target}: no header ${CMAKE_CURRENT_SOURCE_DIR}/${header}")
    endif()
    get_filename_component(dir ${root}/${folder}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${root}/${folder}/${header} SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

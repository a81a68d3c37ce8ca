# kestova_public_headers(<target> <folder> <header>... [PRIVATE <header>...])
# Gives <target> an include root of its own in the build tree holding only the
# listed headers of the current source folder, as <folder>/<header> (links to
# the sources). The headers keep their spelling (`#include "capture/monitors.h"`),
# but only a target that links <target> finds them: the build states the
# layers that the folders show. Headers after PRIVATE go on a second root that
# only <target>'s own sources see: the headers no other library (nor a test)
# includes. A folder with nested libraries (platform/, host/) lists its own
# headers only; each nested library has its own roots.
# tests/project/public_headers_test.cpp checks that every public header is
# included from outside its folder.
function(kestova_link_headers root folder)
  file(REMOVE_RECURSE ${root})  # made afresh at each configure: a dropped header is gone
  file(MAKE_DIRECTORY ${root}/${folder})
  foreach(header IN LISTS ARGN)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
      message(FATAL_ERROR "no header ${CMAKE_CURRENT_SOURCE_DIR}/${header}")
    endif()
    get_filename_component(dir ${root}/${folder}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${root}/${folder}/${header} SYMBOLIC)
  endforeach()
endfunction()

function(kestova_public_headers target folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "PRIVATE")
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  kestova_link_headers(${root} ${folder} ${arg_UNPARSED_ARGUMENTS})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    if(arg_PRIVATE)
      message(FATAL_ERROR "${target}: an interface library has no private headers")
    endif()
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
  if(arg_PRIVATE)
    set(private_root ${CMAKE_BINARY_DIR}/include-private/${target})
    kestova_link_headers(${private_root} ${folder} ${arg_PRIVATE})
    target_include_directories(${target} PRIVATE ${private_root})
  endif()
endfunction()

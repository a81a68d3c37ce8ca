# kestova_add_gtest(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS l1 l2] [XVFB])
# Builds one GoogleTest executable and registers it with CTest. Labels select
# tiers: "native" (pure unit tests), "threads" (also run under
# ThreadSanitizer), "x11" (needs an X display; run under scripts/with-xvfb).
function(kestova_add_gtest name)
  cmake_parse_arguments(T "XVFB" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} kestova_test_support)
  if(KESTOVA_WINDOWS)
    # Cross-built tests run under Wine as one CTest entry each.
    add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-wine $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES LABELS "wine;${T_LABELS}")
  elseif(T_XVFB)
    add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-xvfb $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES LABELS "x11;${T_LABELS}")
  else()
    include(GoogleTest)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30)
    # Labels are set after discovery from the list of discovered names: a
    # list passed through PROPERTIES loses all but its first label.
    if(T_LABELS)
      set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
      file(WRITE ${labels_file}
           "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${T_LABELS}\")\nendif()\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
    endif()
  endif()
endfunction()

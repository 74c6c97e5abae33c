# GoogleTest's header precompiled once per build and reused by every test executable that
# links GoogleTest, when KORVANE_TEST_PCH is on: the sanitizer presets, whose test files each
# spent more than a second of their compile parsing it. Off in the release preset, where each
# file must still include every header it uses: a precompiled header would hide a missing
# one.
option(KORVANE_TEST_PCH "Precompile GoogleTest's header for the test executables" OFF)

# Call once every target is defined.
function(korvane_precompile_gtest)
  if(NOT KORVANE_TEST_PCH OR NOT KORVANE_BUILD_TESTS)
    return()
  endif()
  # The header's owner: an executable built as every test executable is (-Wpedantic
  # included, which changes the predefined macros a precompiled header must match).
  add_executable(korvane_gtest_pch ${PROJECT_SOURCE_DIR}/cmake/GTestPch.cpp)
  target_link_libraries(korvane_gtest_pch PRIVATE GTest::gtest_main)
  korvane_warnings(korvane_gtest_pch)
  target_precompile_headers(korvane_gtest_pch PRIVATE <gtest/gtest.h>)
  korvane_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(libraries ${target} LINK_LIBRARIES)
    if(type STREQUAL "EXECUTABLE" AND NOT target STREQUAL "korvane_gtest_pch"
       AND libraries MATCHES "GTest::gtest")
      target_precompile_headers(${target} REUSE_FROM korvane_gtest_pch)
    endif()
  endforeach()
endfunction()

# Helpers that keep the per-layer CMake files short. Every layer is one library whose sources
# are the .cpp files below its folders; a new file needs no CMake edit.

function(harlune_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

function(harlune_collect out)
  set(files)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND files ${found})
  endforeach()
  list(SORT files)
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# harlune_layer(NAME lib DIRS dir... [EXCLUDE file...] [DEPENDS target...])
function(harlune_layer)
  cmake_parse_arguments(L "" "NAME" "DIRS;EXCLUDE;DEPENDS" ${ARGN})
  harlune_collect(sources ${L_DIRS})
  foreach(excluded IN LISTS L_EXCLUDE)
    list(REMOVE_ITEM sources ${excluded})
  endforeach()
  add_library(${L_NAME} STATIC ${sources})
  target_include_directories(${L_NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${L_NAME} PUBLIC ${L_DEPENDS})
  harlune_warnings(${L_NAME})
endfunction()

# harlune_tests(NAME binary DIRS dir... DEPENDS target...): one
# GoogleTest binary per layer; nothing is built while the folders hold no test yet. A main.cpp in
# the folders replaces GoogleTest's own main (for a test binary that needs an application object).
function(harlune_tests)
  cmake_parse_arguments(T "" "NAME" "DIRS;DEPENDS" ${ARGN})
  harlune_collect(sources ${T_DIRS})
  # A filtered build (the thread-sanitized one) compiles only the suites it runs, with every
  # support file they may use.
  if(HARLUNE_TEST_FILTER)
    foreach(source IN LISTS sources)
      get_filename_component(name ${source} NAME)
      if(name MATCHES "Test\\.cpp$" AND NOT name MATCHES "${HARLUNE_TEST_FILTER}")
        list(REMOVE_ITEM sources ${source})
      endif()
    endforeach()
  endif()
  if(NOT sources)
    return()
  endif()
  set(main GTest::gtest_main)
  foreach(source IN LISTS sources)
    if(source MATCHES "/main\\.cpp$")
      set(main "")
    endif()
  endforeach()
  add_executable(${T_NAME} ${sources} ${PROJECT_SOURCE_DIR}/tests/PerUserFolders.cpp)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${T_NAME} PRIVATE ${T_DEPENDS} GTest::gtest GTest::gmock ${main})
  target_compile_definitions(${T_NAME} PRIVATE
    HARLUNE_TEST_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures"
    HARLUNE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set_source_files_properties(${PROJECT_SOURCE_DIR}/tests/PerUserFolders.cpp
    PROPERTIES COMPILE_DEFINITIONS HARLUNE_TEST_HOME="${CMAKE_BINARY_DIR}/test-home")
  harlune_warnings(${T_NAME})
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

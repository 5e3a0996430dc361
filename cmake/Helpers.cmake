# Small helpers shared by every folder's CMakeLists.txt.

# Warnings for the system's own code (not for generated or outside sources).
function(tamblor_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()

# Include every *.cmake fragment that stands beside the calling CMakeLists.txt, in
# sorted order. Components of one folder (tests/, bench/, src/) each bring their own
# fragment, so adding one never edits another's.
macro(tamblor_include_fragments)
  file(GLOB _fragments CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cmake")
  list(SORT _fragments)
  foreach(_f ${_fragments})
    include(${_f})
  endforeach()
endmacro()

# A GoogleTest program registered with ctest. GL tests link tamblor_gltest, whose
# environment opens the hidden window; every test program runs with the build folder
# as its working directory.
function(tamblor_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  tamblor_warnings(${name})
  # One ctest entry per program: a GL program opens its hidden window once for all
  # of its cases.
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES TIMEOUT 900)
endfunction()

# A Google Benchmark program; `make bench` runs every one of them.
function(tamblor_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY TAMBLOR_BENCHES ${name})
endfunction()

# A test program built with ThreadSanitizer in the separate build-tsan folder
# (scripts/test-sanitized). Outside that build it declares nothing. SOURCES are
# compiled with the sanitizer into the program itself, so name every source of the
# code under test there rather than linking its ordinary library.
if(TAMBLOR_TSAN AND NOT TARGET tsan_tests)
  add_custom_target(tsan_tests)
endif()
function(tamblor_add_tsan_test name)
  if(NOT TAMBLOR_TSAN)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  add_executable(${name} EXCLUDE_FROM_ALL ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${T_INCLUDES})
  target_compile_options(${name} PRIVATE -fsanitize=thread -g -O1)
  target_link_options(${name} PRIVATE -fsanitize=thread)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest Threads::Threads)
  add_dependencies(tsan_tests ${name})
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES LABELS tsan TIMEOUT 900
                       ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1")
endfunction()

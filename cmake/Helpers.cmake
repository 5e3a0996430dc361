# Small helpers shared by every folder's CMakeLists.txt.

# Warnings for the system's own code (not for generated or outside sources).
function(tamblor_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()

# A GoogleTest program registered with ctest, written to build/tests/ and run there.
# GL test programs link tamblor_gltest_main, whose environment opens the hidden window;
# one ctest entry per program, so that a GL program opens it once for all its cases.
function(tamblor_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  # Its symbols exported, so that a GL error that fails a test names the function of the
  # failing call in every build (ofGLDebug.h).
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests ENABLE_EXPORTS ON)
  tamblor_warnings(${name})
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
  set_tests_properties(${name} PROPERTIES TIMEOUT 900)
endfunction()

# Marks a test program as one of the thread-sanitised run: scripts/test-sanitized builds
# the target tsan_tests in build-tsan, where TAMBLOR_TSAN compiles every target with
# ThreadSanitizer, and runs the tests labelled tsan. In the ordinary build the program is
# an ordinary test. SUPPRESSIONS names a suppressions file for the sanitizer.
# The target exists only with the tests, so that the script fails on a build without
# them instead of passing on no tests.
if(BUILD_TESTING)
  add_custom_target(tsan_tests)
endif()
function(tamblor_sanitize_test name)
  cmake_parse_arguments(T "" "SUPPRESSIONS" "" ${ARGN})
  add_dependencies(tsan_tests ${name})
  set(options "halt_on_error=1 second_deadlock_stack=1")
  if(T_SUPPRESSIONS)
    string(APPEND options " suppressions=${T_SUPPRESSIONS}")
  endif()
  set_tests_properties(${name} PROPERTIES LABELS tsan ENVIRONMENT "TSAN_OPTIONS=${options}")
endfunction()

# A Google Benchmark program, written to build/bench/; `make bench` runs every one.
function(tamblor_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
  tamblor_warnings(${name})
  set_property(GLOBAL APPEND PROPERTY TAMBLOR_BENCHES ${name})
endfunction()

# Transmit: the client against a real server in the test process, and the hand-over
# between send() and the worker, also under ThreadSanitizer.
if(TARGET tamblor_transmit)
  # A Resource service in a process of its own, for the connection tests.
  add_executable(transmit_server transmit_server.cpp)
  target_link_libraries(transmit_server PRIVATE gRPC::grpc++ Threads::Threads)
  tamblor_warnings(transmit_server)

  tamblor_add_test(transmit_test
    SOURCES transmit_test.cpp
    LIBS tamblor_transmit GTest::gtest_main)
  target_compile_definitions(transmit_test PRIVATE TRANSMIT_SERVER_PROGRAM="$<TARGET_FILE:transmit_server>")
  add_dependencies(transmit_test transmit_server)
  tamblor_add_test(transmit_concurrency_test
    SOURCES transmit_concurrency_test.cpp
    LIBS tamblor_transmit GTest::gtest_main)

  # The client and the generated code are compiled with the sanitizer; gRPC and
  # protobuf themselves are Debian's, uninstrumented.
  tamblor_add_tsan_test(transmit_concurrency_tsan
    SOURCES transmit_concurrency_test.cpp ${TRANSMIT_CLIENT_SOURCES} ${TRANSMIT_GENERATED_SOURCES}
    LIBS openframeworks gRPC::grpc++ protobuf::libprotobuf GTest::gtest_main
    INCLUDES ${CMAKE_CURRENT_SOURCE_DIR} ${TRANSMIT_SOURCE_DIR} ${TRANSMIT_GENERATED_DIR})
  if(TARGET transmit_concurrency_tsan)
    add_dependencies(transmit_concurrency_tsan tamblor_transmit_generated)
    # The sanitizer cannot see the synchronisation inside the uninstrumented gRPC:
    # its frames are suppressed (see the file for what is and is not covered).
    set_tests_properties(transmit_concurrency_tsan PROPERTIES ENVIRONMENT
      "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 suppressions=${CMAKE_CURRENT_SOURCE_DIR}/transmit.tsan.supp")
  endif()
endif()

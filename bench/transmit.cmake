# Transmit: the cost of send() on the frame loop with the service reachable and not,
# the frames per second delivered to a loopback server, and how soon the first request
# reaches a service in a process of its own (tests/transmit_server).
if(TARGET tamblor_transmit)
  tamblor_add_bench(transmit_bench
    SOURCES transmit_bench.cpp
    LIBS tamblor_transmit)
  target_include_directories(transmit_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(transmit_bench PRIVATE TRANSMIT_SERVER_PROGRAM="$<TARGET_FILE:transmit_server>")
  add_dependencies(transmit_bench transmit_server)
endif()

# Transmit: the cost of send() on the frame loop with the service reachable and not,
# and the frames per second delivered to a loopback server.
if(TARGET tamblor_transmit)
  tamblor_add_bench(transmit_bench
    SOURCES transmit_bench.cpp
    LIBS tamblor_transmit)
  target_include_directories(transmit_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endif()

# The Spout stand-in and its wrapper: the shared-memory layer and receiver without a
# context, then read-back and the wrapper's behaviour on the hidden window.
if(TARGET tamblor_spout)
  tamblor_add_test(spout_test
    SOURCES spout/shared_memory_test.cpp
    LIBS spout GTest::gtest_main)
  tamblor_add_test(spout_gl_test
    SOURCES spout/sender_test.cpp
    LIBS tamblor_spout spout tamblor_gltest_main)
endif()

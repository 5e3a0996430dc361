# The GPU BC4/BC5 compressor: the encoders' byte vectors, payload sizes and layout,
# allocation, and the payload against a CPU encoder of the same steps and against
# two independent decoders (Mesa's RGTC decoder and libsquish's).
if(TARGET tamblor_compressor AND TARGET tamblor_gltest_main)
  tamblor_add_test(compressor_test
    SOURCES compressor_test.cpp bc4reference.cpp
    LIBS tamblor_compressor tamblor_gltest_main ${SQUISH_LIBRARY})
  target_include_directories(compressor_test PRIVATE ${SQUISH_INCLUDE_DIR})
  target_compile_definitions(compressor_test PRIVATE TAMBLOR_SRC_DIR="${CMAKE_SOURCE_DIR}/src")
  # The reference does each float operation as the shader does; no contraction.
  set_source_files_properties(bc4reference.cpp PROPERTIES COMPILE_OPTIONS "-ffp-contract=off")
endif()

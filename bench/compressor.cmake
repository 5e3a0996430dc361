# The GPU BC5 compressor beside libsquish's BC5 encoder (one thread, one per core) on
# the same 512 x 424 images: time and root-mean-square error of each, and their ratio.
if(TARGET tamblor_compressor AND TARGET tamblor_benchgl)
  tamblor_add_bench(compressor_bench
    SOURCES compressor/compressor_bench.cpp
    LIBS tamblor_compressor tamblor_benchgl ${SQUISH_LIBRARY} OpenMP::OpenMP_CXX)
  target_include_directories(compressor_bench PRIVATE ${SQUISH_INCLUDE_DIR})
endif()

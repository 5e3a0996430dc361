# One shared frame: SpoutLib::Sender's send (GL read-back and copy into the segment) for
# the position image and the top view, the copy alone, and a receiver's copy.
if(TARGET tamblor_spout AND TARGET tamblor_benchgl)
  tamblor_add_bench(spout_bench SOURCES spout/spout_bench.cpp LIBS tamblor_spout spout tamblor_benchgl)
endif()

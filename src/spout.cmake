# The Spout wrapper: SpoutLib::Sender over the platform's SpoutSender, and its factory.
add_library(tamblor_spout STATIC ${CMAKE_CURRENT_LIST_DIR}/spoutlibsender.cpp)
target_include_directories(tamblor_spout PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tamblor_spout PUBLIC spout openframeworks)
tamblor_warnings(tamblor_spout)

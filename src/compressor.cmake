# The GPU BC4/BC5 texture compressor (target tamblor_compressor); its two encoder
# programs are stage files of src/shaders/, embedded by tamblor_shaders.
add_library(tamblor_compressor STATIC ${CMAKE_CURRENT_SOURCE_DIR}/texturecompressor.cpp)
target_include_directories(tamblor_compressor PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tamblor_compressor PUBLIC tamblor_shaders openframeworks)
tamblor_warnings(tamblor_compressor)

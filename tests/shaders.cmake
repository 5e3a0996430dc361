# The shader registry and loader: key and include-line rules, include expansion against
# the registry, the registry against the shader folders, and stage set-up on a real
# context.
if(TARGET tamblor_shaders AND TARGET tamblor_gltest_main)
  tamblor_add_test(shaderloader_test
    SOURCES shaderloader_test.cpp
    LIBS tamblor_shaders tamblor_gltest_main)
  # The two folders the registry is built from (src/shaders.cmake), '|'-separated.
  target_compile_definitions(shaderloader_test PRIVATE
    TAMBLOR_SHADER_DIRS="${CMAKE_SOURCE_DIR}/src/shaders|${CMAKE_SOURCE_DIR}/addons/ofxopticalflow/src/shaders")
endif()

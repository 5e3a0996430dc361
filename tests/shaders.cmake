# The shader registry and loader: key and include-line rules, include expansion against
# the registry, the registry against the shader folders, and stage set-up on a real
# context.
if(TARGET tamblor_shaders AND TARGET tamblor_gltest_main)
  tamblor_add_test(shaderloader_test
    SOURCES shaderloader_test.cpp
    LIBS tamblor_shaders tamblor_gltest_main)
  string(REPLACE ";" "|" _dirs "${TAMBLOR_SHADER_DIRS}")
  target_compile_definitions(shaderloader_test PRIVATE TAMBLOR_SHADER_DIRS="${_dirs}")
endif()

# The shader registry and loader (target tamblor_shaders). Every stage file of the two
# shader folders is embedded: the list is globbed at configure time (a new file re-runs
# the configuration) and the generated source depends on each file, so an edit
# regenerates it.
set(TAMBLOR_SHADER_DIRS
  ${CMAKE_SOURCE_DIR}/src/shaders
  ${CMAKE_SOURCE_DIR}/addons/ofxopticalflow/src/shaders)
set(_shader_globs "")
foreach(_dir ${TAMBLOR_SHADER_DIRS})
  foreach(_ext comp vert frag geom)
    list(APPEND _shader_globs ${_dir}/*.${_ext})
  endforeach()
endforeach()
file(GLOB TAMBLOR_SHADER_FILES CONFIGURE_DEPENDS ${_shader_globs})
list(SORT TAMBLOR_SHADER_FILES)

# The list goes through a file that changes only when the list does, so that adding or
# removing a shader regenerates the registry under every generator.
set(_shader_list ${CMAKE_CURRENT_BINARY_DIR}/embeddedshaders.list)
string(REPLACE ";" "\n" _shader_list_text "${TAMBLOR_SHADER_FILES}")
set(_shader_list_old "")
if(EXISTS ${_shader_list})
  file(READ ${_shader_list} _shader_list_old)
endif()
if(NOT _shader_list_old STREQUAL "${_shader_list_text}\n")
  file(WRITE ${_shader_list} "${_shader_list_text}\n")
endif()

set(_embedded_cpp ${CMAKE_CURRENT_BINARY_DIR}/embeddedshaders.cpp)
list(LENGTH TAMBLOR_SHADER_FILES _shader_count)
add_custom_command(
  OUTPUT ${_embedded_cpp}
  COMMAND ${CMAKE_COMMAND} -DLIST=${_shader_list} -DOUTPUT=${_embedded_cpp}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/EmbedShaders.cmake
  DEPENDS ${TAMBLOR_SHADER_FILES} ${_shader_list} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/EmbedShaders.cmake
  COMMENT "Embedding ${_shader_count} shader files"
  VERBATIM)

add_library(tamblor_shaders STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/shaderloader.cpp
  ${_embedded_cpp})
target_include_directories(tamblor_shaders PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tamblor_shaders PUBLIC openframeworks)
tamblor_warnings(tamblor_shaders)

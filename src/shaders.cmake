# The shader registry and loader (target tamblor_shaders). Every stage file of the
# application's shaders/ and of the optical-flow add-on's (the list that the add-on's
# target carries) is embedded; the generated source depends on each file, so an edit
# regenerates it, and a listed file that is missing stops the build with its name.
set(TAMBLOR_APP_SHADERS
  arrow.frag arrow.geom arrow.vert
  bc4_compression.comp bc5_compression.comp
  compact.comp
  depth_to_high_low.comp depth_to_high_low_freenect.comp
  intensity.frag intensity.vert
  median.comp merge_high_low.comp
  optical_flow_viewer.frag
  p3d.frag p3d.vert pass.vert
  pos_vel_3d.comp pos_vel_3d_merge.comp)
list(TRANSFORM TAMBLOR_APP_SHADERS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/shaders/)
get_target_property(_addon_shaders ofxopticalflow TAMBLOR_SHADER_FILES)
set(TAMBLOR_SHADER_FILES ${TAMBLOR_APP_SHADERS} ${_addon_shaders})
list(SORT TAMBLOR_SHADER_FILES)
foreach(_file ${TAMBLOR_SHADER_FILES})
  if(NOT EXISTS ${_file})
    message(FATAL_ERROR "The shader file ${_file} is missing (listed for the shader registry)")
  endif()
endforeach()

# The list goes through a file that changes only when the list does, so that a change of
# the list regenerates the registry under every generator.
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
# The folders the registry is made from, for the test that holds it against them.
set(_shader_dirs ${TAMBLOR_SHADER_FILES})
list(TRANSFORM _shader_dirs REPLACE "/[^/]*$" "")
list(REMOVE_DUPLICATES _shader_dirs)
set_property(TARGET tamblor_shaders PROPERTY TAMBLOR_SHADER_DIRS ${_shader_dirs})

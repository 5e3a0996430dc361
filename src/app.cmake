# The program: main and the application object, written to bin/ (data folder bin/data/).
add_library(tamblor_app STATIC ${CMAKE_CURRENT_LIST_DIR}/ofApp.cpp)
target_include_directories(tamblor_app PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tamblor_app PUBLIC tamblor_pipeline tamblor_spout tamblor_transmit ofxGui)
tamblor_warnings(tamblor_app)

add_executable(tamblor ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(tamblor PRIVATE tamblor_app)
set_target_properties(tamblor PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TAMBLOR_BIN_DIR})
tamblor_warnings(tamblor)
# The data folder beside the program, where the settings files live.
add_custom_command(TARGET tamblor POST_BUILD COMMAND ${CMAKE_COMMAND} -E make_directory ${TAMBLOR_BIN_DIR}/data)

# The program: main and the application object, written to bin/ (data folder bin/data/).
if(TARGET tamblor_pipeline AND TARGET tamblor_spout AND TARGET tamblor_transmit)
  add_library(tamblor_app STATIC ${CMAKE_CURRENT_LIST_DIR}/ofApp.cpp)
  target_include_directories(tamblor_app PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(tamblor_app PUBLIC tamblor_pipeline tamblor_spout tamblor_transmit ofxGui)
  tamblor_warnings(tamblor_app)

  add_executable(tamblor ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
  target_link_libraries(tamblor PRIVATE tamblor_app)
  set_target_properties(tamblor PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TAMBLOR_BIN_DIR})
  tamblor_warnings(tamblor)
endif()

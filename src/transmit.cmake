# Network transmit: the schema's message code and service stub, generated at build time
# by protoc and gRPC's plugin (nothing generated is kept in the source tree), and the
# Client that sends each sensor's newest payload from its worker thread.
set(TRANSMIT_PROTO ${CMAKE_CURRENT_SOURCE_DIR}/Quenrath.TamblorTransmit.proto)
set(TRANSMIT_GENERATED_DIR ${CMAKE_CURRENT_BINARY_DIR}/transmit_generated)
set(TRANSMIT_GENERATED_SOURCES
  ${TRANSMIT_GENERATED_DIR}/Quenrath.TamblorTransmit.pb.cc
  ${TRANSMIT_GENERATED_DIR}/Quenrath.TamblorTransmit.grpc.pb.cc)
set(TRANSMIT_GENERATED_HEADERS
  ${TRANSMIT_GENERATED_DIR}/Quenrath.TamblorTransmit.pb.h
  ${TRANSMIT_GENERATED_DIR}/Quenrath.TamblorTransmit.grpc.pb.h)

add_custom_command(
  OUTPUT ${TRANSMIT_GENERATED_SOURCES} ${TRANSMIT_GENERATED_HEADERS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TRANSMIT_GENERATED_DIR}
  COMMAND protobuf::protoc
          --proto_path=${CMAKE_CURRENT_SOURCE_DIR}
          --cpp_out=${TRANSMIT_GENERATED_DIR}
          --grpc_out=${TRANSMIT_GENERATED_DIR}
          --plugin=protoc-gen-grpc=$<TARGET_FILE:gRPC::grpc_cpp_plugin>
          ${TRANSMIT_PROTO}
  DEPENDS ${TRANSMIT_PROTO}
  COMMENT "Generating the transmit message code and service stub"
  VERBATIM)

# The generated code: its headers reach every target that links it.
add_library(tamblor_transmit_proto STATIC ${TRANSMIT_GENERATED_SOURCES})
target_include_directories(tamblor_transmit_proto PUBLIC ${TRANSMIT_GENERATED_DIR})
target_link_libraries(tamblor_transmit_proto PUBLIC gRPC::grpc++ protobuf::libprotobuf)

add_library(tamblor_transmit STATIC transmitclient.h transmitclient.cpp transmitaddress.h transmitaddress.cpp
  transmitreport.h transmitreport.cpp)
target_include_directories(tamblor_transmit PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tamblor_transmit PUBLIC tamblor_transmit_proto openframeworks Threads::Threads)
tamblor_warnings(tamblor_transmit)

# Every outside library and tool the build uses, found once and each required: a missing
# one stops the configure with its name. Debian's packages only (scripts/install-deps
# installs them). Libraries without a CMake package of their own become imported
# targets here, so that every folder links targets, never paths or variables. What only
# the tests and the benchmarks use is looked for only when they are built (BUILD_TESTING).
find_package(OpenGL REQUIRED COMPONENTS OpenGL)
find_package(glfw3 3.3 REQUIRED)
# Xlib and its XCB connection, for what the window does when its display is lost; GLFW's
# native header (the window's X display) includes Xrandr's.
find_package(X11 REQUIRED)
foreach(part Xrandr X11_xcb xcb)
  if(NOT X11_${part}_FOUND)
    message(FATAL_ERROR "X11 part ${part} not found (Debian: libxrandr-dev, libx11-xcb-dev, libxcb1-dev)")
  endif()
endforeach()
find_package(GLEW REQUIRED)
find_package(glm REQUIRED)
find_package(Threads REQUIRED)
find_package(Poco REQUIRED COMPONENTS Foundation XML)
# The settings files are parsed by expat directly (Poco's XML is built on it).
find_package(EXPAT REQUIRED)
find_package(Freetype REQUIRED)
find_package(Protobuf REQUIRED)          # module mode, as Debian ships it
find_package(gRPC CONFIG REQUIRED)       # with gRPC::grpc_cpp_plugin, the stub generator

# A library found by its header and its file, as an imported target `name`.
function(tamblor_import_library name header library)
  cmake_parse_arguments(L "" "" "HEADER_SUFFIXES" ${ARGN})
  string(MAKE_C_IDENTIFIER "${name}" id)
  find_path(${id}_INCLUDE_DIR ${header} PATH_SUFFIXES ${L_HEADER_SUFFIXES} REQUIRED)
  find_library(${id}_LIBRARY ${library} REQUIRED)
  add_library(${name} UNKNOWN IMPORTED)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION "${${id}_LIBRARY}"
                        INTERFACE_INCLUDE_DIRECTORIES "${${id}_INCLUDE_DIR}")
endfunction()

# shm_open lives in librt on older C libraries.
find_library(RT_LIBRARY rt REQUIRED)
add_library(rt::rt UNKNOWN IMPORTED)
set_target_properties(rt::rt PROPERTIES IMPORTED_LOCATION "${RT_LIBRARY}")

# Dear ImGui: Debian ships the core as a static library (its stb_truetype and
# stb_rect_pack in libstb) and the GLFW and OpenGL 3 back ends as sources, which the GUI
# layer compiles itself.
tamblor_import_library(imgui::imgui imgui.h imgui HEADER_SUFFIXES imgui)
tamblor_import_library(stb::stb stb_truetype.h stb HEADER_SUFFIXES stb)
set_property(TARGET imgui::imgui APPEND PROPERTY INTERFACE_LINK_LIBRARIES stb::stb)

# The tests' and the benchmarks' own: GoogleTest, Google Benchmark, and the peers of the
# benchmarks and of the reference tests. libsquish runs in OpenMP threads; its benchmark
# sets how many.
if(BUILD_TESTING)
  find_package(GTest REQUIRED)
  find_package(benchmark REQUIRED)
  find_package(OpenMP REQUIRED COMPONENTS CXX)
  tamblor_import_library(squish::squish squish.h squish)
  tamblor_import_library(opencv::core opencv2/core.hpp opencv_core HEADER_SUFFIXES opencv4)
  tamblor_import_library(opencv::imgproc opencv2/imgproc.hpp opencv_imgproc HEADER_SUFFIXES opencv4)
  tamblor_import_library(opencv::video opencv2/video.hpp opencv_video HEADER_SUFFIXES opencv4)
  set_property(TARGET opencv::video APPEND PROPERTY INTERFACE_LINK_LIBRARIES opencv::imgproc opencv::core)
endif()


# Every outside library the build links, found once. Debian's packages only
# (scripts/install-deps installs them).
find_package(OpenGL REQUIRED COMPONENTS OpenGL)
find_package(glfw3 3.3 REQUIRED)
find_package(GLEW REQUIRED)
find_package(glm QUIET)
find_package(Threads REQUIRED)
find_package(Poco REQUIRED COMPONENTS Foundation XML)
find_package(Freetype REQUIRED)
find_package(Protobuf REQUIRED)          # module mode, as Debian ships it
find_package(gRPC CONFIG REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(PkgConfig REQUIRED)

find_program(GRPC_CPP_PLUGIN grpc_cpp_plugin REQUIRED)

# Dear ImGui: Debian ships the core as a static library and the GLFW and OpenGL 3
# back ends as sources, which the GUI layer compiles itself.
find_path(IMGUI_INCLUDE_DIR imgui.h PATH_SUFFIXES imgui REQUIRED)
find_library(IMGUI_LIBRARY imgui REQUIRED)
set(IMGUI_BACKEND_DIR /usr/share/doc/libimgui-dev/examples/backends)

# The peers of the benchmarks and of the reference tests.
find_path(SQUISH_INCLUDE_DIR squish.h REQUIRED)
find_library(SQUISH_LIBRARY squish REQUIRED)
# libsquish runs in OpenMP threads; its benchmark sets how many.
find_package(OpenMP REQUIRED COMPONENTS CXX)
find_path(OPENCV_INCLUDE_DIR opencv2/video.hpp PATH_SUFFIXES opencv4 REQUIRED)
foreach(m core imgproc video)
  find_library(OPENCV_${m}_LIBRARY opencv_${m} REQUIRED)
  list(APPEND OPENCV_LIBRARIES ${OPENCV_${m}_LIBRARY})
endforeach()

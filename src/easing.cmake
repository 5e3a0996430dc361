# The easing table: 23 curves and their names.
add_library(tamblor_easing STATIC ${CMAKE_CURRENT_LIST_DIR}/easing.cpp)
target_include_directories(tamblor_easing PUBLIC ${CMAKE_CURRENT_LIST_DIR})
tamblor_warnings(tamblor_easing)

# CMake generated Testfile for 
# Source directory: /work/wt/z-compute/render/geometry/vertex
# Build directory: /work/wt/z-compute/build-tsan/render/geometry/vertex
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/z-compute/build-tsan/render/geometry/vertex/render_geometry_vertex_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/render/geometry/vertex/render_geometry_vertex_memory_tests[1]_include.cmake")

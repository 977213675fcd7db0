# CMake generated Testfile for 
# Source directory: /work/wt/z-compute/render/geometry/bounds
# Build directory: /work/wt/z-compute/build-tsan/render/geometry/bounds
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/z-compute/build-tsan/render/geometry/bounds/render_geometry_bounds_tests[1]_include.cmake")

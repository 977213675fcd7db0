# CMake generated Testfile for 
# Source directory: /work/wt/z-compute/graphics/d3d12
# Build directory: /work/wt/z-compute/build-tsan/graphics/d3d12
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/z-compute/build-tsan/graphics/d3d12/graphics_d3d12_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/graphics/d3d12/graphics_d3d12_display_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/graphics/d3d12/graphics_d3d12_stress_tests[1]_include.cmake")

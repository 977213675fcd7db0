# CMake generated Testfile for 
# Source directory: /work/wt/z-compute/platform/tess
# Build directory: /work/wt/z-compute/build-tsan/platform/tess
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/z-compute/build-tsan/platform/tess/platform_tess_tests[1]_include.cmake")

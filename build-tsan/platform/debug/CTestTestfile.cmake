# CMake generated Testfile for 
# Source directory: /work/wt/z-compute/platform/debug
# Build directory: /work/wt/z-compute/build-tsan/platform/debug
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/z-compute/build-tsan/platform/debug/platform_debug_tests[1]_include.cmake")

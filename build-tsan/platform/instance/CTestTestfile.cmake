# CMake generated Testfile for 
# Source directory: /work/wt/z-compute/platform/instance
# Build directory: /work/wt/z-compute/build-tsan/platform/instance
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/z-compute/build-tsan/platform/instance/platform_instance_tests[1]_include.cmake")

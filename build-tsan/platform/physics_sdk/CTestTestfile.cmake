# CMake generated Testfile for 
# Source directory: /work/wt/z-compute/platform/physics_sdk
# Build directory: /work/wt/z-compute/build-tsan/platform/physics_sdk
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/z-compute/build-tsan/platform/physics_sdk/platform_physics_sdk_tests[1]_include.cmake")

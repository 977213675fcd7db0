# CMake generated Testfile for 
# Source directory: /work/wt/z-compute/platform/os
# Build directory: /work/wt/z-compute/build-tsan/platform/os
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/z-compute/build-tsan/platform/os/platform_os_tests[1]_include.cmake")

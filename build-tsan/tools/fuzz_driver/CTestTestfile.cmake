# CMake generated Testfile for 
# Source directory: /work/wt/z-compute/tools/fuzz_driver
# Build directory: /work/wt/z-compute/build-tsan/tools/fuzz_driver
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.

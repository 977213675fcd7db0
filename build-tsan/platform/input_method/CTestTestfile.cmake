# CMake generated Testfile for 
# Source directory: /work/wt/z-compute/platform/input_method
# Build directory: /work/wt/z-compute/build-tsan/platform/input_method
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.

# CMake generated Testfile for 
# Source directory: /work/wt/z-compute/platform/display_modes
# Build directory: /work/wt/z-compute/build-tsan/platform/display_modes
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.

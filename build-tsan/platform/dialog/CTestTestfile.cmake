# CMake generated Testfile for 
# Source directory: /work/wt/z-compute/platform/dialog
# Build directory: /work/wt/z-compute/build-tsan/platform/dialog
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.

# CMake generated Testfile for 
# Source directory: /work/wt/z-compute/platform/clipboard
# Build directory: /work/wt/z-compute/build-tsan/platform/clipboard
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.

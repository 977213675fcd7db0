# CMake generated Testfile for 
# Source directory: /work/wt/z-compute/platform/files
# Build directory: /work/wt/z-compute/build-tsan/platform/files
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.

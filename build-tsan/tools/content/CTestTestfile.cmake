# CMake generated Testfile for 
# Source directory: /work/wt/z-compute/tools/content
# Build directory: /work/wt/z-compute/build-tsan/tools/content
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.

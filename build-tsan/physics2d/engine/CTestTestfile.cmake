# CMake generated Testfile for 
# Source directory: /work/wt/z-compute/physics2d/engine
# Build directory: /work/wt/z-compute/build-tsan/physics2d/engine
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.

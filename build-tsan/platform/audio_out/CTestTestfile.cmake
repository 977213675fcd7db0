# CMake generated Testfile for 
# Source directory: /work/wt/z-compute/platform/audio_out
# Build directory: /work/wt/z-compute/build-tsan/platform/audio_out
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/z-compute/build-tsan/platform/audio_out/platform_audio_out_tests[1]_include.cmake")

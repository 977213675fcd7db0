# CMake generated Testfile for 
# Source directory: /work/wt/z-compute/platform/video_capture
# Build directory: /work/wt/z-compute/build-tsan/platform/video_capture
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/z-compute/build-tsan/platform/video_capture/platform_video_capture_tests[1]_include.cmake")

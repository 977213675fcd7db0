# CMake generated Testfile for 
# Source directory: /work/wt/z-compute/graphics/gl
# Build directory: /work/wt/z-compute/build-tsan/graphics/gl
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/z-compute/build-tsan/graphics/gl/graphics_gl_tests[1]_include.cmake")
add_test([=[graphics_gl_mesa_tests]=] "env" "-u" "DISPLAY" "/work/wt/z-compute/build-tsan/graphics/gl/graphics_gl_mesa_tests")
set_tests_properties([=[graphics_gl_mesa_tests]=] PROPERTIES  ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1" _BACKTRACE_TRIPLES "/work/wt/z-compute/graphics/gl/CMakeLists.txt;86;add_test;/work/wt/z-compute/graphics/gl/CMakeLists.txt;0;")
add_test([=[graphics_gl_window_tests]=] "xvfb-run" "-a" "-n" "4517" "-s" "-noreset" "/work/wt/z-compute/build-tsan/graphics/gl/graphics_gl_window_tests")
set_tests_properties([=[graphics_gl_window_tests]=] PROPERTIES  ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1" _BACKTRACE_TRIPLES "/work/wt/z-compute/graphics/gl/CMakeLists.txt;90;add_test;/work/wt/z-compute/graphics/gl/CMakeLists.txt;0;")

# CMake generated Testfile for 
# Source directory: /work/wt/z-compute/render/textures/image
# Build directory: /work/wt/z-compute/build-tsan/render/textures/image
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/z-compute/build-tsan/render/textures/image/render_textures_image_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/render/textures/image/render_textures_image_memory_tests[1]_include.cmake")
add_test([=[render_textures_image_gl_tests]=] "env" "-u" "DISPLAY" "/work/wt/z-compute/build-tsan/render/textures/image/render_textures_image_gl_tests")
set_tests_properties([=[render_textures_image_gl_tests]=] PROPERTIES  ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1" _BACKTRACE_TRIPLES "/work/wt/z-compute/render/textures/image/CMakeLists.txt;67;add_test;/work/wt/z-compute/render/textures/image/CMakeLists.txt;0;")
add_test([=[block_decode_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/render/textures/image/block_decode_fuzzer" "/work/wt/z-compute/render/textures/image/tests/fuzz_seeds/block_decode_fuzzer")
set_tests_properties([=[block_decode_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/render/textures/image/CMakeLists.txt;72;engine_fuzzer;/work/wt/z-compute/render/textures/image/CMakeLists.txt;0;")
add_test([=[image_blit_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/render/textures/image/image_blit_fuzzer" "/work/wt/z-compute/render/textures/image/tests/fuzz_seeds/image_blit_fuzzer")
set_tests_properties([=[image_blit_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/render/textures/image/CMakeLists.txt;73;engine_fuzzer;/work/wt/z-compute/render/textures/image/CMakeLists.txt;0;")

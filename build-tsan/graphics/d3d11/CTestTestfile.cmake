# CMake generated Testfile for 
# Source directory: /work/wt/z-compute/graphics/d3d11
# Build directory: /work/wt/z-compute/build-tsan/graphics/d3d11
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/z-compute/build-tsan/graphics/d3d11/graphics_d3d11_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/graphics/d3d11/graphics_d3d11_display_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/graphics/d3d11/graphics_d3d11_memory_tests[1]_include.cmake")
add_test([=[d3d11_texture_upload_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/graphics/d3d11/d3d11_texture_upload_fuzzer" "/work/wt/z-compute/graphics/d3d11/tests/fuzz_seeds/d3d11_texture_upload_fuzzer")
set_tests_properties([=[d3d11_texture_upload_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/graphics/d3d11/CMakeLists.txt;81;engine_fuzzer;/work/wt/z-compute/graphics/d3d11/CMakeLists.txt;0;")
add_test([=[dxbc_container_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/graphics/d3d11/dxbc_container_fuzzer" "/work/wt/z-compute/graphics/d3d11/tests/fuzz_seeds/dxbc_container_fuzzer")
set_tests_properties([=[dxbc_container_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/graphics/d3d11/CMakeLists.txt;86;engine_fuzzer;/work/wt/z-compute/graphics/d3d11/CMakeLists.txt;0;")
add_test([=[d3d11_transfer_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/graphics/d3d11/d3d11_transfer_fuzzer" "/work/wt/z-compute/graphics/d3d11/tests/fuzz_seeds/d3d11_transfer_fuzzer")
set_tests_properties([=[d3d11_transfer_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/graphics/d3d11/CMakeLists.txt;92;engine_fuzzer;/work/wt/z-compute/graphics/d3d11/CMakeLists.txt;0;")

# CMake generated Testfile for 
# Source directory: /work/wt/z-compute/graphics/d3d9
# Build directory: /work/wt/z-compute/build-tsan/graphics/d3d9
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/z-compute/build-tsan/graphics/d3d9/graphics_d3d9_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/graphics/d3d9/graphics_d3d9_memory_tests[1]_include.cmake")
add_test([=[d3d9_texture_upload_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/graphics/d3d9/d3d9_texture_upload_fuzzer" "/work/wt/z-compute/graphics/d3d9/tests/fuzz_seeds/d3d9_texture_upload_fuzzer")
set_tests_properties([=[d3d9_texture_upload_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/graphics/d3d9/CMakeLists.txt;60;engine_fuzzer;/work/wt/z-compute/graphics/d3d9/CMakeLists.txt;0;")
add_test([=[d3d9_shader_bytecode_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/graphics/d3d9/d3d9_shader_bytecode_fuzzer" "/work/wt/z-compute/graphics/d3d9/tests/fuzz_seeds/d3d9_shader_bytecode_fuzzer")
set_tests_properties([=[d3d9_shader_bytecode_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/graphics/d3d9/CMakeLists.txt;66;engine_fuzzer;/work/wt/z-compute/graphics/d3d9/CMakeLists.txt;0;")

# CMake generated Testfile for 
# Source directory: /work/wt/z-compute/platform/vr
# Build directory: /work/wt/z-compute/build-tsan/platform/vr
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
add_test([=[vr_signature_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/platform/vr/vr_signature_fuzzer" "/work/wt/z-compute/platform/vr/tests/fuzz_seeds/vr_signature_fuzzer")
set_tests_properties([=[vr_signature_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/platform/vr/CMakeLists.txt;20;engine_fuzzer;/work/wt/z-compute/platform/vr/CMakeLists.txt;0;")

# CMake generated Testfile for 
# Source directory: /work/wt/z-compute/physics2d
# Build directory: /work/wt/z-compute/build-tsan/physics2d
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/z-compute/build-tsan/physics2d/physics2d_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/physics2d/physics2d_body_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/physics2d/physics2d_collider_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/physics2d/physics2d_query_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/physics2d/physics2d_query_stress_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/physics2d/physics2d_step_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/physics2d/physics2d_contact_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/physics2d/physics2d_managed_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/physics2d/physics2d_joint_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/physics2d/physics2d_effect_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/physics2d/physics2d_engine_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/physics2d/physics2d_engine_pool_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/physics2d/physics2d_engine_stress_tests[1]_include.cmake")
add_test([=[physics2d_colliders_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/physics2d/physics2d_colliders_fuzzer" "/work/wt/z-compute/physics2d/tests/fuzz_seeds/physics2d_colliders_fuzzer")
set_tests_properties([=[physics2d_colliders_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/physics2d/CMakeLists.txt;92;engine_fuzzer;/work/wt/z-compute/physics2d/CMakeLists.txt;0;")
add_test([=[physics2d_outlines_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/physics2d/physics2d_outlines_fuzzer" "/work/wt/z-compute/physics2d/tests/fuzz_seeds/physics2d_outlines_fuzzer")
set_tests_properties([=[physics2d_outlines_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/physics2d/CMakeLists.txt;94;engine_fuzzer;/work/wt/z-compute/physics2d/CMakeLists.txt;0;")
add_test([=[physics2d_effect_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/physics2d/physics2d_effect_fuzzer" "/work/wt/z-compute/physics2d/tests/fuzz_seeds/physics2d_effect_fuzzer")
set_tests_properties([=[physics2d_effect_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/physics2d/CMakeLists.txt;109;engine_fuzzer;/work/wt/z-compute/physics2d/CMakeLists.txt;0;")
add_test([=[physics2d_joints_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/physics2d/physics2d_joints_fuzzer" "/work/wt/z-compute/physics2d/tests/fuzz_seeds/physics2d_joints_fuzzer")
set_tests_properties([=[physics2d_joints_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/physics2d/CMakeLists.txt;111;engine_fuzzer;/work/wt/z-compute/physics2d/CMakeLists.txt;0;")
add_test([=[physics2d_body_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/physics2d/physics2d_body_fuzzer" "/work/wt/z-compute/physics2d/tests/fuzz_seeds/physics2d_body_fuzzer")
set_tests_properties([=[physics2d_body_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/physics2d/CMakeLists.txt;113;engine_fuzzer;/work/wt/z-compute/physics2d/CMakeLists.txt;0;")
add_test([=[physics2d_settings_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/physics2d/physics2d_settings_fuzzer" "/work/wt/z-compute/physics2d/tests/fuzz_seeds/physics2d_settings_fuzzer")
set_tests_properties([=[physics2d_settings_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/physics2d/CMakeLists.txt;115;engine_fuzzer;/work/wt/z-compute/physics2d/CMakeLists.txt;0;")
subdirs("engine")

# CMake generated Testfile for 
# Source directory: /work/wt/z-compute/physics
# Build directory: /work/wt/z-compute/build-tsan/physics
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/z-compute/build-tsan/physics/physics_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/physics/physics_memory_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/physics/physics_managed_tests[1]_include.cmake")
add_test([=[physics_settings_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/physics/physics_settings_fuzzer" "/work/wt/z-compute/physics/tests/fuzz_seeds/physics_settings_fuzzer")
set_tests_properties([=[physics_settings_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/physics/CMakeLists.txt;48;engine_fuzzer;/work/wt/z-compute/physics/CMakeLists.txt;0;")
add_test([=[physics_component_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/physics/physics_component_fuzzer" "/work/wt/z-compute/physics/tests/fuzz_seeds/physics_component_fuzzer")
set_tests_properties([=[physics_component_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/physics/CMakeLists.txt;49;engine_fuzzer;/work/wt/z-compute/physics/CMakeLists.txt;0;")
add_test([=[joint_component_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/physics/joint_component_fuzzer" "/work/wt/z-compute/physics/tests/fuzz_seeds/joint_component_fuzzer")
set_tests_properties([=[joint_component_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/physics/CMakeLists.txt;50;engine_fuzzer;/work/wt/z-compute/physics/CMakeLists.txt;0;")
add_test([=[cooked_mesh_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/physics/cooked_mesh_fuzzer" "/work/wt/z-compute/physics/tests/fuzz_seeds/cooked_mesh_fuzzer")
set_tests_properties([=[cooked_mesh_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/physics/CMakeLists.txt;51;engine_fuzzer;/work/wt/z-compute/physics/CMakeLists.txt;0;")
add_test([=[surface_material_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/physics/surface_material_fuzzer" "/work/wt/z-compute/physics/tests/fuzz_seeds/surface_material_fuzzer")
set_tests_properties([=[surface_material_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/physics/CMakeLists.txt;52;engine_fuzzer;/work/wt/z-compute/physics/CMakeLists.txt;0;")
add_test([=[character_wheel_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/physics/character_wheel_fuzzer" "/work/wt/z-compute/physics/tests/fuzz_seeds/character_wheel_fuzzer")
set_tests_properties([=[character_wheel_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/physics/CMakeLists.txt;53;engine_fuzzer;/work/wt/z-compute/physics/CMakeLists.txt;0;")

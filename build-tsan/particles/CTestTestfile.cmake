# CMake generated Testfile for 
# Source directory: /work/wt/z-compute/particles
# Build directory: /work/wt/z-compute/build-tsan/particles
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/z-compute/build-tsan/particles/particles_values_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/particles/particles_modules_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/particles/particles_core_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/particles/particles_rendering_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/particles/particles_classic_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/particles/particles_classic_managed_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/particles/particles_stress_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/particles/particles_managed_tests[1]_include.cmake")
add_test([=[particles_classic_gl_tests]=] "env" "-u" "DISPLAY" "/work/wt/z-compute/build-tsan/particles/particles_classic_gl_tests")
set_tests_properties([=[particles_classic_gl_tests]=] PROPERTIES  ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1" _BACKTRACE_TRIPLES "/work/wt/z-compute/particles/CMakeLists.txt;187;add_test;/work/wt/z-compute/particles/CMakeLists.txt;0;")
add_test([=[particle_values_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/particles/particle_values_fuzzer" "/work/wt/z-compute/particles/tests/fuzz_seeds/particle_values_fuzzer")
set_tests_properties([=[particle_values_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/particles/CMakeLists.txt;199;engine_fuzzer;/work/wt/z-compute/particles/CMakeLists.txt;0;")
add_test([=[particle_system_reader_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/particles/particle_system_reader_fuzzer" "/work/wt/z-compute/particles/tests/fuzz_seeds/particle_system_reader_fuzzer")
set_tests_properties([=[particle_system_reader_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/particles/CMakeLists.txt;200;engine_fuzzer;/work/wt/z-compute/particles/CMakeLists.txt;0;")
add_test([=[emit_overrides_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/particles/emit_overrides_fuzzer" "/work/wt/z-compute/particles/tests/fuzz_seeds/emit_overrides_fuzzer")
set_tests_properties([=[emit_overrides_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/particles/CMakeLists.txt;201;engine_fuzzer;/work/wt/z-compute/particles/CMakeLists.txt;0;")
add_test([=[particle_renderer_reader_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/particles/particle_renderer_reader_fuzzer" "/work/wt/z-compute/particles/tests/fuzz_seeds/particle_renderer_reader_fuzzer")
set_tests_properties([=[particle_renderer_reader_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/particles/CMakeLists.txt;202;engine_fuzzer;/work/wt/z-compute/particles/CMakeLists.txt;0;")
add_test([=[classic_particles_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/particles/classic_particles_fuzzer" "/work/wt/z-compute/particles/tests/fuzz_seeds/classic_particles_fuzzer")
set_tests_properties([=[classic_particles_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/particles/CMakeLists.txt;203;engine_fuzzer;/work/wt/z-compute/particles/CMakeLists.txt;0;")
add_test([=[mesh_emission_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/particles/mesh_emission_fuzzer" "/work/wt/z-compute/particles/tests/fuzz_seeds/mesh_emission_fuzzer")
set_tests_properties([=[mesh_emission_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/particles/CMakeLists.txt;204;engine_fuzzer;/work/wt/z-compute/particles/CMakeLists.txt;0;")
add_test([=[particle_modules_fuzzer.seeds]=] "/work/wt/z-compute/build-tsan/particles/particle_modules_fuzzer" "/work/wt/z-compute/particles/tests/fuzz_seeds/particle_modules_fuzzer")
set_tests_properties([=[particle_modules_fuzzer.seeds]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/z-compute/cmake/engine.cmake;55;add_test;/work/wt/z-compute/particles/CMakeLists.txt;205;engine_fuzzer;/work/wt/z-compute/particles/CMakeLists.txt;0;")

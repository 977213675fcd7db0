# CMake generated Testfile for 
# Source directory: /work/wt/z-compute/program
# Build directory: /work/wt/z-compute/build-tsan/program
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/z-compute/build-tsan/program/program_tests[1]_include.cmake")
add_test([=[program_display_tests]=] "bash" "-c" "exec xvfb-run -a -n \$((4400 + RANDOM % 3000)) -s '-noreset -screen 0 1024x768x24' \"\$0\"" "/work/wt/z-compute/build-tsan/program/program_display_tests")
set_tests_properties([=[program_display_tests]=] PROPERTIES  TIMEOUT "600" _BACKTRACE_TRIPLES "/work/wt/z-compute/program/CMakeLists.txt;115;add_test;/work/wt/z-compute/program/CMakeLists.txt;0;")
add_test([=[program_gui_tests]=] "bash" "-c" "exec xvfb-run -a -n \$((4400 + RANDOM % 3000)) -s '-noreset -screen 0 1024x768x24' \"\$0\"" "/work/wt/z-compute/build-tsan/program/program_gui_tests")
set_tests_properties([=[program_gui_tests]=] PROPERTIES  TIMEOUT "600" _BACKTRACE_TRIPLES "/work/wt/z-compute/program/CMakeLists.txt;130;add_test;/work/wt/z-compute/program/CMakeLists.txt;0;")
add_test([=[program_road_tests]=] "bash" "-c" "exec xvfb-run -a -n \$((4400 + RANDOM % 3000)) -s '-noreset -screen 0 1024x768x24' \"\$0\"" "/work/wt/z-compute/build-tsan/program/program_road_tests")
set_tests_properties([=[program_road_tests]=] PROPERTIES  TIMEOUT "900" _BACKTRACE_TRIPLES "/work/wt/z-compute/program/CMakeLists.txt;149;add_test;/work/wt/z-compute/program/CMakeLists.txt;0;")
add_test([=[program_d3d11_road_tests]=] "bash" "-c" "exec xvfb-run -a -n \$((4400 + RANDOM % 3000)) -s '-noreset -screen 0 1024x768x24' \"\$0\"" "/work/wt/z-compute/build-tsan/program/program_d3d11_road_tests")
set_tests_properties([=[program_d3d11_road_tests]=] PROPERTIES  TIMEOUT "900" _BACKTRACE_TRIPLES "/work/wt/z-compute/program/CMakeLists.txt;163;add_test;/work/wt/z-compute/program/CMakeLists.txt;171;add_layer_road_tests;/work/wt/z-compute/program/CMakeLists.txt;0;")
add_test([=[program_d3d9_road_tests]=] "bash" "-c" "exec xvfb-run -a -n \$((4400 + RANDOM % 3000)) -s '-noreset -screen 0 1024x768x24' \"\$0\"" "/work/wt/z-compute/build-tsan/program/program_d3d9_road_tests")
set_tests_properties([=[program_d3d9_road_tests]=] PROPERTIES  TIMEOUT "900" _BACKTRACE_TRIPLES "/work/wt/z-compute/program/CMakeLists.txt;163;add_test;/work/wt/z-compute/program/CMakeLists.txt;174;add_layer_road_tests;/work/wt/z-compute/program/CMakeLists.txt;0;")
add_test([=[program_d3d12_road_tests]=] "bash" "-c" "exec xvfb-run -a -n \$((4400 + RANDOM % 3000)) -s '-noreset -screen 0 1024x768x24' \"\$0\"" "/work/wt/z-compute/build-tsan/program/program_d3d12_road_tests")
set_tests_properties([=[program_d3d12_road_tests]=] PROPERTIES  TIMEOUT "900" _BACKTRACE_TRIPLES "/work/wt/z-compute/program/CMakeLists.txt;163;add_test;/work/wt/z-compute/program/CMakeLists.txt;176;add_layer_road_tests;/work/wt/z-compute/program/CMakeLists.txt;0;")
add_test([=[program_first_frame_tests]=] "bash" "-c" "exec xvfb-run -a -n \$((4400 + RANDOM % 3000)) -s '-noreset -screen 0 1024x768x24' \"\$0\"" "/work/wt/z-compute/build-tsan/program/program_first_frame_tests")
set_tests_properties([=[program_first_frame_tests]=] PROPERTIES  ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0" TIMEOUT "900" _BACKTRACE_TRIPLES "/work/wt/z-compute/program/CMakeLists.txt;191;add_test;/work/wt/z-compute/program/CMakeLists.txt;0;")
add_test([=[program_vr_stereo_tests]=] "bash" "-c" "exec xvfb-run -a -n \$((4400 + RANDOM % 3000)) -s '-noreset -screen 0 1024x768x24' \"\$0\"" "/work/wt/z-compute/build-tsan/program/program_vr_stereo_tests")
set_tests_properties([=[program_vr_stereo_tests]=] PROPERTIES  ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0" TIMEOUT "900" _BACKTRACE_TRIPLES "/work/wt/z-compute/program/CMakeLists.txt;209;add_test;/work/wt/z-compute/program/CMakeLists.txt;0;")
add_test([=[program_network_tests]=] "/work/wt/z-compute/build-tsan/program/program_network_tests")
set_tests_properties([=[program_network_tests]=] PROPERTIES  TIMEOUT "600" _BACKTRACE_TRIPLES "/work/wt/z-compute/program/CMakeLists.txt;223;add_test;/work/wt/z-compute/program/CMakeLists.txt;0;")

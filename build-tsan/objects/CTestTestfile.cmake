# CMake generated Testfile for 
# Source directory: /work/wt/z-compute/objects
# Build directory: /work/wt/z-compute/build-tsan/objects
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/z-compute/build-tsan/objects/objects_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/objects/objects_entity_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/objects/objects_services_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/objects/objects_query_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/objects/objects_capture_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/objects/objects_shared_string_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/objects/objects_transform_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/objects/objects_stress_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/objects/objects_memory_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/objects/objects_destruction_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/objects/objects_deletion_stress_tests[1]_include.cmake")
include("/work/wt/z-compute/build-tsan/objects/objects_lifecycle_tests[1]_include.cmake")

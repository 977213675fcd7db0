# Every header of the tree, compiled three times over: all of them in one translation unit in sorted
# order and again in reversed order, so that a name defined in two headers fails the build whichever
# comes first, and each alone, so that a header that does not stand on its
# own fails it. The list is a glob, read again at every build, so new headers join by themselves.
file(GLOB_RECURSE engine_headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
     ${PROJECT_SOURCE_DIR}/*.h)
list(FILTER engine_headers EXCLUDE REGEX "^(build|\\.)")
list(SORT engine_headers)
# The Direct3D 12 headers sit on vkd3d's declarations, which the Direct3D 11 layer's own HRESULT and
# IUnknown clash with: they (and the benchmarks' own Direct3D 12 headers) are checked together in
# units of their own, and each alone.
set(d3d12_headers ${engine_headers})
list(FILTER d3d12_headers INCLUDE REGEX "^((platform|graphics)/d3d12/|bench/d3d12_)")
list(FILTER engine_headers EXCLUDE REGEX "^((platform|graphics)/d3d12/|bench/d3d12_)")

set(header_check_folder ${CMAKE_BINARY_DIR}/header_checks)
# Writes <name>.cpp (the headers in one unit, sorted) and <name>_reversed.cpp (last first) and a unit
# per header alone, whose paths go to the variable alone_variable.
function(write_header_units name alone_variable)
  set(text "// Generated: ${name}, every header in one translation unit.\n")
  set(alone_sources "")
  foreach(header IN LISTS ARGN)
    string(APPEND text "#include \"${header}\"\n")
    string(REGEX REPLACE "\\.h$" ".cpp" alone "${header_check_folder}/alone/${header}")
    # Written only when it changes, so that a new glob result rebuilds only what is new.
    file(CONFIGURE OUTPUT ${alone} CONTENT "#include \"${header}\"\n")
    list(APPEND alone_sources ${alone})
  endforeach()
  file(CONFIGURE OUTPUT ${header_check_folder}/${name}.cpp CONTENT "${text}")
  set(reversed ${ARGN})
  list(REVERSE reversed)
  set(text "// Generated: ${name}, every header in one translation unit, last first.\n")
  foreach(header IN LISTS reversed)
    string(APPEND text "#include \"${header}\"\n")
  endforeach()
  file(CONFIGURE OUTPUT ${header_check_folder}/${name}_reversed.cpp CONTENT "${text}")
  set(${alone_variable} ${alone_sources} PARENT_SCOPE)
endfunction()
write_header_units(all_headers header_alone_sources ${engine_headers})
write_header_units(d3d12_headers d3d12_alone_sources ${d3d12_headers})

find_package(GTest REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(HEADER_CHECK_MONO REQUIRED IMPORTED_TARGET mono-2)
pkg_check_modules(HEADER_CHECK_BULLET REQUIRED IMPORTED_TARGET bullet)
function(header_check_target name)
  add_library(${name} OBJECT ${ARGN})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  # The include folders of what the headers use, without linking any of it.
  target_include_directories(${name} SYSTEM PRIVATE
    $<TARGET_PROPERTY:GTest::gtest,INTERFACE_INCLUDE_DIRECTORIES>
    $<TARGET_PROPERTY:PkgConfig::HEADER_CHECK_MONO,INTERFACE_INCLUDE_DIRECTORIES>
    $<TARGET_PROPERTY:PkgConfig::HEADER_CHECK_BULLET,INTERFACE_INCLUDE_DIRECTORIES>)
endfunction()
header_check_target(all_headers ${header_check_folder}/all_headers.cpp)
header_check_target(all_headers_reversed ${header_check_folder}/all_headers_reversed.cpp)
header_check_target(each_header_alone ${header_alone_sources})

header_check_target(d3d12_headers ${header_check_folder}/d3d12_headers.cpp ${header_check_folder}/d3d12_headers_reversed.cpp
                    ${d3d12_alone_sources})
target_link_libraries(d3d12_headers PRIVATE d3d12_api_headers)

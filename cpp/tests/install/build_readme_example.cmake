# Installs the core into WORK_DIR/prefix, then builds the C++ example of the
# README against that copy, through find_package(zelcore) and through
# pkg-config, and runs what it built. The copy comes from BUILD_DIR, or with
# CMAKE_PACKAGES set from the project configured here with pkg-config hidden,
# so that PCRE2 and libplist come from their CMake packages: stand-ins over
# the system's libraries, written here where the system has none. The example
# is then built with pkg-config hidden too, through find_package alone.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DCXX=... [-DLAUNCHER=...] [-DCMAKE_PACKAGES=ON]
#         -P build_readme_example.cmake
cmake_minimum_required(VERSION 3.18)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(expect_example_output program)
  run(${program})
  if(NOT out MATCHES "^1765432109876543 salt1=[0-9] [0-9a-f]+\n$")
    message(FATAL_ERROR "unexpected output of ${program}: ${out}")
  endif()
endfunction()

# A package named name (a folder for <name>_DIR) with the imported target
# target over the system's library and header.
set(package_template [=[
if(NOT TARGET @target@)
  find_library(@name@_STAND_IN_LIBRARY @library@ REQUIRED)
  find_path(@name@_STAND_IN_INCLUDE_DIR @header@ REQUIRED)
  add_library(@target@ UNKNOWN IMPORTED)
  set_target_properties(@target@ PROPERTIES IMPORTED_LOCATION ${@name@_STAND_IN_LIBRARY}
                                            INTERFACE_INCLUDE_DIRECTORIES ${@name@_STAND_IN_INCLUDE_DIR})
endif()
]=])
function(write_package name target library header)
  file(CONFIGURE OUTPUT ${WORK_DIR}/packages/${name}/${name}Config.cmake CONTENT "${package_template}" @ONLY)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(package_flags "")
if(CMAKE_PACKAGES)
  write_package(PCRE2 PCRE2::8BIT pcre2-8 pcre2.h)
  write_package(libplist libplist::libplist plist-2.0 plist/plist.h)
  set(package_flags -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON -DPCRE2_DIR=${WORK_DIR}/packages/PCRE2
                     -Dlibplist_DIR=${WORK_DIR}/packages/libplist)
  set(BUILD_DIR ${WORK_DIR}/core)
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BUILD_DIR} ${package_flags} -DCMAKE_CXX_COMPILER=${CXX}
      -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER} -DZEL_BUILD_CLI=OFF)
  run(${CMAKE_COMMAND} --build ${BUILD_DIR} --target zelcore --parallel 2)
endif()
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component zelcore)

file(READ ${SOURCE_DIR}/README.md readme)
string(FIND "${readme}" "```cpp\n" start)
if(start EQUAL -1)
  message(FATAL_ERROR "no C++ example in README.md")
endif()
math(EXPR start "${start} + 7")
string(SUBSTRING "${readme}" ${start} -1 rest)
string(FIND "${rest}" "```" end)
string(SUBSTRING "${rest}" 0 ${end} example)
set(project_dir ${WORK_DIR}/project)
file(WRITE ${project_dir}/example.cc "${example}")
file(WRITE ${project_dir}/CMakeLists.txt [=[
cmake_minimum_required(VERSION 3.18)
project(readme_example LANGUAGES CXX)
find_package(zelcore 1.0 REQUIRED)
add_executable(example example.cc)
target_link_libraries(example PRIVATE zelcore::zelcore)
]=])

run(${CMAKE_COMMAND} -S ${project_dir} -B ${WORK_DIR}/build -DCMAKE_PREFIX_PATH=${prefix} ${package_flags}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
expect_example_output(${WORK_DIR}/build/example)
if(CMAKE_PACKAGES)
  return()
endif()

file(GLOB pc_dir LIST_DIRECTORIES true ${prefix}/lib*/pkgconfig ${prefix}/lib/*/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "${pc_dir}")
run(pkg-config --static --cflags --libs zelcore)
string(STRIP "${out}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${CXX} -std=c++20 ${project_dir}/example.cc -o ${WORK_DIR}/example-pc ${flags})
expect_example_output(${WORK_DIR}/example-pc)

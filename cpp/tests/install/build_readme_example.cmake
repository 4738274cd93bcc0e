# Installs the core from BUILD_DIR into WORK_DIR/prefix, then builds the C++
# example of the README against that copy twice, through find_package(zelcore)
# and through pkg-config, and runs both.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DCXX=... -P build_readme_example.cmake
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

file(REMOVE_RECURSE ${WORK_DIR})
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

run(${CMAKE_COMMAND} -S ${project_dir} -B ${WORK_DIR}/build -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
expect_example_output(${WORK_DIR}/build/example)

file(GLOB pc_dir LIST_DIRECTORIES true ${prefix}/lib*/pkgconfig ${prefix}/lib/*/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "${pc_dir}")
run(pkg-config --static --cflags --libs zelcore)
string(STRIP "${out}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${CXX} -std=c++20 ${project_dir}/example.cc -o ${WORK_DIR}/example-pc ${flags})
expect_example_output(${WORK_DIR}/example-pc)

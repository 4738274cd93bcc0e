# Configures the project in WORK_DIR with libraries hidden from CMake's
# lookups, for a table of cases: configuring stops with one error that names
# every hidden library and the package of each on Debian/Ubuntu, Fedora and
# macOS, and nothing that is present.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -P missing_libraries.cmake
cmake_minimum_required(VERSION 3.18)

# Each hidden package with the three packages the message must offer for it.
set(packages_OpenSSL libssl-dev openssl-devel openssl@3)
set(packages_PkgConfig pkg-config pkgconf-pkg-config pkgconf)  # hides PCRE2 and libplist too
set(packages_CLI11 libcli11-dev cli11-devel cli11)
set(packages_nlohmann_json nlohmann-json3-dev json-devel nlohmann-json)
set(all OpenSSL PkgConfig CLI11 nlohmann_json)

function(expect_message hidden)
  set(flags -DZEL_BUILD_CLI=ON)
  foreach(package ${hidden})
    list(APPEND flags -DCMAKE_DISABLE_FIND_PACKAGE_${package}=ON)
  endforeach()
  if(PkgConfig IN_LIST hidden)
    # No CMake package of PCRE2 or libplist stands in for pkg-config.
    list(APPEND flags -DCMAKE_DISABLE_FIND_PACKAGE_PCRE2=ON -DCMAKE_DISABLE_FIND_PACKAGE_libplist=ON)
    list(APPEND packages_PkgConfig libpcre2-dev pcre2-devel pcre2 libplist-dev libplist-devel libplist)
  endif()
  file(REMOVE_RECURSE ${WORK_DIR})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR} ${flags}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX MATCHALL "CMake Error" errors "${err}")
  list(LENGTH errors error_count)
  if(status EQUAL 0 OR NOT error_count EQUAL 1)
    message(FATAL_ERROR "hiding ${hidden}: expected one configure error, got status ${status}:\n${err}")
  endif()
  # The message wraps its first paragraph; the install commands stay whole.
  string(REGEX REPLACE "[ \n]+" " " message "${err}")
  foreach(package ${all})
    foreach(name ${packages_${package}})
      string(FIND "${message}" " ${name} " at)
      if(package IN_LIST hidden AND at EQUAL -1)
        message(FATAL_ERROR "hiding ${hidden}: the message does not offer ${name}:\n${err}")
      elseif(NOT package IN_LIST hidden AND NOT at EQUAL -1)
        message(FATAL_ERROR "hiding ${hidden}: the message offers ${name}, which is installed:\n${err}")
      endif()
    endforeach()
  endforeach()
endfunction()

expect_message("${all}")
expect_message(OpenSSL)
expect_message("PkgConfig;nlohmann_json")
file(REMOVE_RECURSE ${WORK_DIR})

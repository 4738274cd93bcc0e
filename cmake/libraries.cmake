# The libraries the build needs: OpenSSL 3's libcrypto, PCRE2 and libplist for
# the core; CLI11 and nlohmann_json for zelcrypt and the C++ tests. Every one
# is looked for before any is reported, so that a machine that lacks several
# learns of all of them in one message, with the package that provides each,
# before anything is compiled.
# Leaves ZEL_PCRE2 and ZEL_PLIST naming the targets to link.

# Homebrew installs OpenSSL 3 beside, not over, the system's LibreSSL.
if(APPLE AND NOT OPENSSL_ROOT_DIR)
  find_program(ZEL_BREW brew)
  if(ZEL_BREW)
    execute_process(COMMAND ${ZEL_BREW} --prefix openssl@3 OUTPUT_VARIABLE ZEL_BREW_OPENSSL
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(ZEL_BREW_OPENSSL)
      set(OPENSSL_ROOT_DIR ${ZEL_BREW_OPENSSL})
    endif()
  endif()
endif()
find_package(OpenSSL 3.0 QUIET COMPONENTS Crypto)

# PCRE2 and libplist through pkg-config, else through their CMake packages,
# as the installed zelcore package looks for them too.
find_package(PkgConfig QUIET)
include(${CMAKE_CURRENT_LIST_DIR}/private-libraries.cmake)
zel_find_private_library(ZEL_PCRE2 PCRE2 "")
zel_find_private_library(ZEL_PLIST PLIST "")
if(ZEL_BUILD_CLI)
  find_package(CLI11 CONFIG QUIET)
endif()
if(ZEL_BUILD_CLI OR ZEL_BUILD_TESTS)
  find_package(nlohmann_json 3 QUIET)
endif()

# What is missing, and one install command per system that provides it all.
set(zel_missing "")
set(zel_debian "")
set(zel_fedora "")
set(zel_homebrew "")
function(zel_missing what debian fedora homebrew)
  foreach(list zel_missing zel_debian zel_fedora zel_homebrew)
    list(GET ARGV 0 value)
    list(REMOVE_AT ARGV 0)
    list(APPEND ${list} "${value}")
    set(${list} "${${list}}" PARENT_SCOPE)
  endforeach()
endfunction()

if(NOT OpenSSL_FOUND)
  zel_missing("OpenSSL 3 (libcrypto)" libssl-dev openssl-devel openssl@3)
endif()
if(NOT ZEL_PCRE2)
  zel_missing("PCRE2 (libpcre2-8)" libpcre2-dev pcre2-devel pcre2)
endif()
if(NOT ZEL_PLIST)
  zel_missing("libplist (libplist-2.0)" libplist-dev libplist-devel libplist)
endif()
if((NOT ZEL_PCRE2 OR NOT ZEL_PLIST) AND NOT PKG_CONFIG_FOUND)
  zel_missing("pkg-config (to find PCRE2 and libplist)" pkg-config pkgconf-pkg-config pkgconf)
endif()
if(ZEL_BUILD_CLI AND NOT CLI11_FOUND)
  zel_missing("CLI11 (zelcrypt's command line)" libcli11-dev cli11-devel cli11)
endif()
if((ZEL_BUILD_CLI OR ZEL_BUILD_TESTS) AND NOT nlohmann_json_FOUND)
  zel_missing("nlohmann_json 3 (zelcrypt's JSON output)" nlohmann-json3-dev json-devel nlohmann-json)
endif()
if(zel_missing)
  list(JOIN zel_missing ", " missing)
  list(JOIN zel_debian " " debian)
  list(JOIN zel_fedora " " fedora)
  list(JOIN zel_homebrew " " homebrew)
  message(FATAL_ERROR "The build needs libraries that are not installed: ${missing}.\n"
                      "Install their development files, then build again:\n"
                      "  Debian/Ubuntu:    sudo apt install ${debian}\n"
                      "  Fedora:           sudo dnf install ${fedora}\n"
                      "  macOS (Homebrew): brew install ${homebrew}\n")
endif()

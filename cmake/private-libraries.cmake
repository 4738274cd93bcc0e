# PCRE2 and libplist, which the core links privately, found through pkg-config
# or through their CMake packages. The build takes either way, pkg-config
# first; the installed zelcore package (which includes this file beside its
# config) takes the way its build took, since its exported link interface
# names the target that way made.
#
#   zel_find_private_library(<var> PCRE2|PLIST <only>)
# Sets <var> to the target to link, or "" when none was found. <only> is the
# one target to look for (PkgConfig::PCRE2 or PCRE2::8BIT, PkgConfig::PLIST or
# libplist::libplist), or "" for either.
function(zel_find_private_library var library only)
  if(library STREQUAL "PCRE2")
    set(module libpcre2-8)
    set(package_arguments PCRE2 CONFIG QUIET COMPONENTS 8BIT)
    set(package_target PCRE2::8BIT)
  else()
    set(module libplist-2.0)
    set(package_arguments libplist CONFIG QUIET)
    set(package_target libplist::libplist)
  endif()
  set(found "")
  if(NOT only OR only STREQUAL "PkgConfig::${library}")
    find_package(PkgConfig QUIET)
    if(PKG_CONFIG_FOUND AND NOT TARGET PkgConfig::${library})
      pkg_check_modules(${library} QUIET IMPORTED_TARGET ${module})
    endif()
    if(TARGET PkgConfig::${library})
      set(found PkgConfig::${library})
    endif()
  endif()
  if(NOT found AND (NOT only OR only STREQUAL package_target))
    find_package(${package_arguments})
    if(TARGET ${package_target})
      set(found ${package_target})
    endif()
  endif()
  set(${var} "${found}" PARENT_SCOPE)
endfunction()

# What `cmake --install` puts under the prefix, in three components that
# CPack makes into the three Debian packages:
#
#   runtime      libtalvik0     lib/<multiarch>/libtalvik.so.<version> and its
#                               soname link libtalvik.so.<major>
#   development  libtalvik-dev  the link libtalvik.so, libtalvik_values.a (the
#                               value functions a host may link),
#                               pkgconfig/talvik.pc, include/talvik/host_api.h,
#                               share/doc/libtalvik-dev/: host-api.md and
#                               examples/c-host
#   tools        talvik-tools   bin/talvik-host, bin/talvik-password,
#                               share/doc/talvik-tools/: the README, docs/ and
#                               the example projects
#
# Each package's share/doc/<package> holds its copyright and
# changelog.Debian.gz.  CPack strips the programs and the plug-in and puts
# their debug information into libtalvik0-dbgsym and talvik-tools-dbgsym.
#
# The library directory is GNUInstallDirs' CMAKE_INSTALL_LIBDIR, which is the
# multiarch directory (lib/x86_64-linux-gnu) when the build is configured
# for the prefix /usr.  Packages come only from such a build
# (scripts/package.sh makes one): talvik-host finds the plug-in by the path
# from its own directory to the library directory, fixed when it is
# compiled, so the packaged files must lie where the build was told they
# would.  cpack refuses any other build.
include(GNUInstallDirs)

set(TALVIK_DOC_ROOT ${CMAKE_INSTALL_DATAROOTDIR}/doc)

install(TARGETS talvik LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
  NAMELINK_COMPONENT development)
install(TARGETS talvik_values ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES ${CMAKE_SOURCE_DIR}/include/talvik/host_api.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/talvik
  COMPONENT development)
# talvik-password is installed by tools/CMakeLists.txt, in the default
# component; the tools package takes that component in as well (below).
install(TARGETS talvik-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)

# The pkg-config file finds the prefix from its own place.
file(RELATIVE_PATH TALVIK_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" TALVIK_PC_TO_PREFIX "${TALVIK_PC_TO_PREFIX}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/talvik.pc.in ${CMAKE_BINARY_DIR}/talvik.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/talvik.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# The host writer's guide and the C example host go with the header; the
# user documentation and the example projects go with the tools.
install(FILES ${CMAKE_SOURCE_DIR}/docs/host-api.md DESTINATION ${TALVIK_DOC_ROOT}/libtalvik-dev COMPONENT development)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/c-host DESTINATION ${TALVIK_DOC_ROOT}/libtalvik-dev/examples
  COMPONENT development)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${TALVIK_DOC_ROOT}/talvik-tools COMPONENT tools)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs DESTINATION ${TALVIK_DOC_ROOT}/talvik-tools COMPONENT tools
  PATTERN host-api.md EXCLUDE)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples DESTINATION ${TALVIK_DOC_ROOT}/talvik-tools COMPONENT tools
  PATTERN c-host EXCLUDE)

# The Debian changelog gives the package version: its first line reads
# "talvik (<version>-<release>) ...", and <version> must be the project's.
set(TALVIK_DEBIAN_DIR ${CMAKE_SOURCE_DIR}/packaging/debian)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TALVIK_DEBIAN_DIR}/changelog)
file(STRINGS ${TALVIK_DEBIAN_DIR}/changelog TALVIK_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT TALVIK_CHANGELOG_TOP MATCHES "^talvik \\(([^)-]+)-([^)]+)\\) ")
  message(FATAL_ERROR "packaging/debian/changelog: the first line names no version: ${TALVIK_CHANGELOG_TOP}")
endif()
set(TALVIK_DEBIAN_RELEASE ${CMAKE_MATCH_2})
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(WARNING "packaging/debian/changelog begins with version ${CMAKE_MATCH_1}, the project is "
    "${PROJECT_VERSION}: add a changelog entry before making packages")
endif()
# Compressed as Debian does (gzip -9n: no name or time stamp inside), so the
# same changelog always gives the same bytes.
find_program(TALVIK_GZIP gzip REQUIRED)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/debian)
execute_process(COMMAND ${TALVIK_GZIP} -9nc ${TALVIK_DEBIAN_DIR}/changelog
  OUTPUT_FILE ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz COMMAND_ERROR_IS_FATAL ANY)
foreach(_package_component libtalvik0:runtime libtalvik-dev:development talvik-tools:tools)
  string(REPLACE ":" ";" _pair ${_package_component})
  list(GET _pair 0 _package)
  list(GET _pair 1 _component)
  install(FILES ${TALVIK_DEBIAN_DIR}/copyright ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz
    DESTINATION ${TALVIK_DOC_ROOT}/${_package} COMPONENT ${_component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME talvik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Talvik developers <talvik@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TALVIK_DEBIAN_RELEASE})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps names the libraries the programs and the plug-in link
# (unixODBC, toml++, muparser, the C++ runtime); the drivers are the user's
# choice.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(_talvik_exact "libtalvik0 (= ${PROJECT_VERSION}-${TALVIK_DEBIAN_RELEASE})")
set(_talvik_drivers "odbc-mariadb, odbc-postgresql, libsqliteodbc")
# Each package's description: its summary, this paragraph, then its own.
# CPack indents the lines and marks the empty ones as Debian wants.
set(_talvik_about "Talvik runs SQL actions against ODBC data sources when a gateway's
triggers fire and writes the results back into the gateway's items.")

# The default component (talvik-password) joins the tools in one package.
set(CPACK_COMPONENTS_ALL runtime development tools Unspecified)
set(CPACK_COMPONENT_TOOLS_GROUP tools)
set(CPACK_COMPONENT_UNSPECIFIED_GROUP tools)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libtalvik0)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SUGGESTS "${_talvik_drivers}")
# The shlibs file names the package for the soname (any release from this
# one on will do), and the trigger renews ld.so's cache.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${TALVIK_DEBIAN_DIR}/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_RUNTIME_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "ODBC database-read plug-in for process-data gateways
${_talvik_about}

This package holds the plug-in libtalvik.so.0, which a gateway loads.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libtalvik-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${_talvik_exact}")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "Talvik database-read plug-in: files to build a gateway with
${_talvik_about}

This package holds what a gateway is built with: the header
talvik/host_api.h, the pkg-config file talvik.pc, the static library of
value functions libtalvik_values.a, the guide to the host interface and a
C example host.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME talvik-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${_talvik_exact}")
set(CPACK_DEBIAN_TOOLS_PACKAGE_SUGGESTS "${_talvik_drivers}")
set(CPACK_DEBIAN_TOOLS_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "Talvik database-read plug-in: reference host and password tool
${_talvik_about}

This package holds the reference host talvik-host, which runs and checks
projects of tasks, triggers and items with the plug-in, the password tool
talvik-password, the user documentation and the example projects.")

# cpack refuses a build not configured for /usr (above).
set(CPACK_TALVIK_LIBDIR ${CMAKE_INSTALL_LIBDIR})
set(CPACK_TALVIK_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/TalvikPackageCheck.cmake)
include(CPack)

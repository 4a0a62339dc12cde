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
#   tools        talvik-tools   bin/talvik-host, bin/talvik-password, their
#                               manual pages (made by help2man from --help),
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
find_program(TALVIK_GZIP gzip REQUIRED)

set(TALVIK_DOC_ROOT ${CMAKE_INSTALL_DATAROOTDIR}/doc)

install(TARGETS talvik LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
  NAMELINK_COMPONENT development)
install(TARGETS talvik_values ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
# The installed value library carries no debug sections, as Debian strips its
# static libraries (the build's own copy keeps them).
if(CMAKE_STRIP)
  install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --remove-section=.comment
    --remove-section=.note --enable-deterministic-archives
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:talvik_values>\"
    COMMAND_ERROR_IS_FATAL ANY)" COMPONENT development)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/include/talvik/host_api.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/talvik
  COMPONENT development)
# talvik-password is installed by tools/CMakeLists.txt, in the default
# component; the tools package takes that component in as well (below).
install(TARGETS talvik-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)

# The pkg-config file names the prefix it is installed under, written when it
# is installed (cmake --install --prefix may differ from the configured one),
# so that an installation under /usr gives the plain -I/usr/include, which
# pkg-config leaves out as a system directory.
install(CODE "set(TALVIK_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(CMAKE_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  set(PROJECT_VERSION_MAJOR \"${PROJECT_VERSION_MAJOR}\")
  set(_pc \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/talvik.pc\")
  message(STATUS \"Installing: \${_pc}\")
  configure_file(\"${CMAKE_SOURCE_DIR}/cmake/talvik.pc.in\" \"\${_pc}\" @ONLY)" COMPONENT development)
# For a host built against this build tree before anything is installed:
# pkg-config takes talvik-uninstalled.pc for "talvik" when PKG_CONFIG_PATH
# names the build directory.  It points at the source tree's header and the
# build's libraries and plug-in.
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/talvik-uninstalled.pc CONTENT "# Talvik in its build tree, not installed: the header of the sources, the
# value functions and the plug-in of this build.
includedir=${CMAKE_SOURCE_DIR}/include
libdir=$<TARGET_FILE_DIR:talvik_values>
plugin=$<TARGET_FILE_DIR:talvik>/$<TARGET_SONAME_FILE_NAME:talvik>

Name: Talvik (build tree)
Description: ODBC database-read plug-in of a process-data gateway, uninstalled build
Version: ${PROJECT_VERSION}
Cflags: -I\${includedir}
Libs: -L\${libdir} -ltalvik_values
")

# Manual pages of the two programs, from their --help and --version, dated
# by the changelog so that the same sources give the same pages.
find_program(TALVIK_HELP2MAN help2man)
set(TALVIK_MAN_DIR ${CMAKE_BINARY_DIR}/man)
if(TALVIK_HELP2MAN)
  find_program(TALVIK_DPKG_PARSECHANGELOG dpkg-parsechangelog)
  set(_talvik_man_date "")
  if(TALVIK_DPKG_PARSECHANGELOG)
    execute_process(COMMAND ${TALVIK_DPKG_PARSECHANGELOG} -l ${CMAKE_SOURCE_DIR}/packaging/debian/changelog
      -S Timestamp OUTPUT_VARIABLE _talvik_man_date OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(_talvik_man_date SOURCE_DATE_EPOCH=${_talvik_man_date})
  endif()
  set(_talvik_pages)
  foreach(_program_about
      "talvik-host:run and check projects of the Talvik database-read plug-in"
      "talvik-password:encipher a database password for a Talvik connection line")
    string(REPLACE ":" ";" _pair "${_program_about}")
    list(GET _pair 0 _program)
    list(GET _pair 1 _about)
    set(_page ${TALVIK_MAN_DIR}/${_program}.1.gz)
    # help2man reads the program through cmake/man-help.sh.in.
    set(_help ${TALVIK_MAN_DIR}/help/${_program})
    set(TALVIK_MAN_PROGRAM ${_program})
    configure_file(${CMAKE_SOURCE_DIR}/cmake/man-help.sh.in ${TALVIK_MAN_DIR}/${_program}-help.sh.in @ONLY)
    file(GENERATE OUTPUT ${_help} INPUT ${TALVIK_MAN_DIR}/${_program}-help.sh.in
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    add_custom_command(OUTPUT ${_page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${TALVIK_MAN_DIR}
      COMMAND ${CMAKE_COMMAND} -E env ${_talvik_man_date} ${TALVIK_HELP2MAN} --no-info --no-discard-stderr
        --section=1 --name=${_about} --version-string=${PROJECT_VERSION}
        --output=${TALVIK_MAN_DIR}/${_program}.1 ${_help}
      COMMAND ${TALVIK_GZIP} -9nf ${TALVIK_MAN_DIR}/${_program}.1
      DEPENDS ${_program} ${_help} VERBATIM
      COMMENT "Manual page of ${_program}")
    list(APPEND _talvik_pages ${_page})
  endforeach()
  add_custom_target(talvik-manpages ALL DEPENDS ${_talvik_pages})
  install(FILES ${_talvik_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
else()
  message(STATUS "help2man not found: no manual pages (scripts/install-deps.sh installs it)")
  add_custom_target(talvik-manpages COMMAND ${CMAKE_COMMAND} -E echo "help2man is not installed: no manual pages"
    COMMAND false)
endif()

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
# The symbols file lists the five entry points with the version each came in.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${TALVIK_DEBIAN_DIR}/triggers ${TALVIK_DEBIAN_DIR}/symbols)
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
# Nor one without the hardening flags, or with sanitizers or fuzzers.
set(CPACK_TALVIK_HARDENED ${TALVIK_HARDENED})
set(CPACK_TALVIK_BUILD_TYPE "${CMAKE_BUILD_TYPE}")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/TalvikPackageCheck.cmake)
# CPack adds a postinst and a postrm that run ldconfig to any package with a
# library under /usr/lib; the trigger above already renews the cache, so the
# plug-in's package is packed again without them.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/TalvikPackageScripts.cmake)
# With DESTDIR, the install steps see the prefix /usr itself (talvik.pc is
# written with it).
set(CPACK_SET_DESTDIR ON)
include(CPack)

# What `cmake --install` puts under the prefix, and the Debian package that
# CPack makes of it:
#   lib/libtalvik.so.<version> (soname libtalvik.so.<major>) and its links,
#   lib/libtalvik_values.a     the value functions a host may link,
#   lib/pkgconfig/talvik.pc,
#   include/talvik/host_api.h,
#   bin/talvik-host, bin/talvik-password,
#   share/doc/talvik/          the README, docs/ and examples/.
include(GNUInstallDirs)

install(TARGETS talvik LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS talvik_values ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${CMAKE_SOURCE_DIR}/include/talvik/host_api.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/talvik)
install(TARGETS talvik-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The pkg-config file finds the prefix from its own place.
file(RELATIVE_PATH TALVIK_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" TALVIK_PC_TO_PREFIX "${TALVIK_PC_TO_PREFIX}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/talvik.pc.in ${CMAKE_BINARY_DIR}/talvik.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/talvik.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs ${CMAKE_SOURCE_DIR}/examples DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME talvik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ODBC database-read plug-in for process-data gateways")
set(CPACK_PACKAGE_DESCRIPTION
    "Talvik runs SQL actions against ODBC data sources when a gateway's triggers fire and writes the results back into its items. The package holds the plug-in libtalvik.so, its host header and pkg-config file, the reference host talvik-host and the password tool talvik-password.")
set(CPACK_PACKAGE_CONTACT "Talvik developers <talvik@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
# dpkg-shlibdeps names the libraries the programs and the plug-in link
# (unixODBC, toml++, muparser, the C++ runtime); the drivers are the user's
# choice.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "odbc-mariadb, odbc-postgresql, libsqliteodbc")
include(CPack)

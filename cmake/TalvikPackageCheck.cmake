# Run by cpack before it makes the packages (CPACK_PRE_BUILD_SCRIPTS): a
# build configured for another prefix than /usr would give packages whose
# talvik-host looks for the plug-in in a directory the packages do not use.
if(NOT CPACK_TALVIK_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "Debian packages are made from a build configured with -DCMAKE_INSTALL_PREFIX=/usr "
    "(this one has ${CPACK_TALVIK_PREFIX}, library directory ${CPACK_TALVIK_LIBDIR}); scripts/package.sh makes one")
endif()
# Packages are built as Debian builds them: optimised, with the hardening
# flags (fortification needs the optimiser), without sanitizers or fuzzers.
if(NOT CPACK_TALVIK_HARDENED OR NOT CPACK_TALVIK_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  message(FATAL_ERROR "Debian packages are made from an optimised build with the hardening flags "
    "(TALVIK_HARDEN on, no TALVIK_SANITIZE, no fuzzers; this one is a '${CPACK_TALVIK_BUILD_TYPE}' build, "
    "hardened: ${CPACK_TALVIK_HARDENED}); scripts/package.sh makes one")
endif()

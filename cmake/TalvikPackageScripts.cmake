# Run by cpack after it has made the packages (CPACK_POST_BUILD_SCRIPTS).
# CPack gives every package with a library under /usr/lib a postinst and a
# postrm that call ldconfig; the plug-in's package renews ld.so's cache by
# its ldconfig trigger instead, so it is packed again without the two
# scripts.  Anything else in them would be ours and stops the build.
find_program(_dpkg_deb dpkg-deb REQUIRED)
foreach(_package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(_name ${_package} NAME)
  if(NOT _name MATCHES "^libtalvik0_.*\\.deb$")
    continue()
  endif()
  set(_tree ${CPACK_TOPLEVEL_DIRECTORY}/repack-libtalvik0)
  file(REMOVE_RECURSE ${_tree})
  execute_process(COMMAND ${_dpkg_deb} --raw-extract ${_package} ${_tree} COMMAND_ERROR_IS_FATAL ANY)
  foreach(_script postinst postrm)
    if(EXISTS ${_tree}/DEBIAN/${_script})
      file(STRINGS ${_tree}/DEBIAN/${_script} _lines REGEX "[^ \t]")
      foreach(_line IN LISTS _lines)
        if(NOT _line MATCHES "^(#!/bin/sh|set -e|if \\[ \"\\$1\" = \"[a-z]+\" \\]; then|[ \t]*ldconfig|fi)[ \t]*$")
          message(FATAL_ERROR "${_name}: ${_script} does more than call ldconfig: ${_line}")
        endif()
      endforeach()
      file(REMOVE ${_tree}/DEBIAN/${_script})
    endif()
  endforeach()
  execute_process(COMMAND ${_dpkg_deb} --root-owner-group --build ${_tree} ${_package}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${_tree})
endforeach()

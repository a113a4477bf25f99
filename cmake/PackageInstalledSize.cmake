# Run by CPack once it has made the Debian package (CPACK_POST_BUILD_SCRIPTS, cmake/Package.cmake): puts the
# right Installed-Size into the package's control file. CPack adds up the sizes its file system calls give,
# which follow the links in /usr/bin into the programs, so each program counted twice; here every regular
# file counts its size rounded up to whole KiB and every folder and link 1 KiB, as dpkg-gencontrol counts.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  set(tree "${deb}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb --raw-extract "${deb}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(
    COMMAND find . -mindepth 1 -path ./DEBIAN -prune -o -printf "%y %s\\n"
    COMMAND awk "{ kib += $1 == \"f\" ? int(($2 + 1023) / 1024) : 1 } END { print kib }"
    WORKING_DIRECTORY "${tree}" OUTPUT_VARIABLE kib OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  file(READ "${tree}/DEBIAN/control" control)
  string(REGEX REPLACE "\nInstalled-Size: [0-9]+" "\nInstalled-Size: ${kib}" control "${control}")
  file(WRITE "${tree}/DEBIAN/control" "${control}")
  execute_process(COMMAND dpkg-deb --root-owner-group -Z${CPACK_DEBIAN_COMPRESSION_TYPE} --build "${tree}" "${deb}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()

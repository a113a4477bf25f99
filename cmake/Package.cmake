# The Debian package, made by CPack's DEB generator from the install rules of this build tree (scripts/package
# runs it): the same files as an install into /usr, plus the package's own copyright and changelog. CPack
# packages a build that exists, so a tree built once for its tests is packaged without building again;
# dpkg-shlibdeps computes Depends from the programs' libraries.
#
# The man pages and the changelog are compressed as Debian keeps them: gzip -9n, with no name or time inside.
function(fernlatch_install_compressed source destination component)
  get_filename_component(name "${source}" NAME)
  cmake_parse_arguments(ARG "EXCLUDE_FROM_ALL" "" "" ${ARGN})
  set(exclude)
  if(ARG_EXCLUDE_FROM_ALL)
    set(exclude EXCLUDE_FROM_ALL)
  endif()
  install(CODE "
    set(target \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/${name}.gz\")
    message(STATUS \"Installing: \${target}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}\")
    execute_process(COMMAND gzip -9n -c \"${source}\" OUTPUT_FILE \"\${target}\" COMMAND_ERROR_IS_FATAL ANY)
  " COMPONENT ${component} ${exclude})
endfunction()

set(FL_PACKAGE_FILES ${PROJECT_SOURCE_DIR}/Resources/package)
foreach(page fernlatch.1 fernlatch-share.1)
  fernlatch_install_compressed(${FL_PACKAGE_FILES}/${page} share/man/man1 desktop)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/Resources/com.pellwick.fernlatch.metainfo.xml DESTINATION share/metainfo
        COMPONENT desktop)
# Only the package has these: a per-user install leaves them out. The marker beside the programs tells
# them that the package manager updates them.
install(FILES ${FL_PACKAGE_FILES}/system-package DESTINATION ${FL_VERSION_DIR}
        RENAME ${FERNLATCH_PACKAGE_MARKER} COMPONENT package EXCLUDE_FROM_ALL)
install(FILES ${FL_PACKAGE_FILES}/copyright DESTINATION share/doc/${FERNLATCH_PACKAGE_NAME} COMPONENT package
        EXCLUDE_FROM_ALL)
fernlatch_install_compressed(${FL_PACKAGE_FILES}/changelog share/doc/${FERNLATCH_PACKAGE_NAME} package
                             EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${FERNLATCH_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Pellwick)
set(CPACK_PACKAGE_CONTACT "Pellwick <fernlatch@pellwick.com>")
# The install scripts see /usr as their prefix and put the files under DESTDIR, so the entries name
# /usr/bin/… and not the staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Every component, the package's own included, in the one package.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL programs desktop package)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME ${FERNLATCH_PACKAGE_NAME})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://pellwick.com/fernlatch)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What runs beside it: mDNS for pairing and the desktop's opener. The notification service is the
# desktop's own.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "avahi-daemon, xdg-utils, qt6-wayland")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# CPack counts the programs twice in Installed-Size (through the links in /usr/bin); the script sets it right.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageInstalledSize.cmake)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "send files and clipboard text between this computer and Android phones")
# The long description, which CPack puts under the summary, indenting each line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "FernLatch links this computer with your Android phones on the same network.
Pair a phone once with a QR code or a four-digit code, then send files and
clipboard text both ways over an end-to-end encrypted channel: from the tray
icon's popover, with a key that sends the selected text, or from the file
managers' menus.")
include(CPack)

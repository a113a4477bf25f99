# The installed program, one layout for a per-user and a system prefix alike: the programs in a folder of
# their version, lib/fernlatch/<version>/, and relative links to them in bin/, so that an update can unpack a
# new version beside the running one and switch the links at once (the update module relies on this layout
# under ~/.local). Desktop entries name the programs by those links, with their whole path, so they work
# whether or not bin/ is on the session's PATH. Nothing is written outside the prefix.
#
# Two components: "programs" (the version folder) and "desktop" (the links, the entries and the icons), so
# that the entries can be installed and looked at without the programs.
set(FL_PROGRAMS fernlatch fernlatch-share)
set(FL_VERSION_DIR lib/fernlatch/${PROJECT_VERSION})
install(TARGETS ${FL_PROGRAMS} RUNTIME DESTINATION ${FL_VERSION_DIR} COMPONENT programs)
install(FILES ${PROJECT_SOURCE_DIR}/Resources/com.pellwick.fernlatch.svg
        DESTINATION share/icons/hicolor/scalable/apps COMPONENT desktop)
# The tray's mark, by name, for trays that colour symbolic icons to suit their panel.
install(FILES ${PROJECT_SOURCE_DIR}/Resources/com.pellwick.fernlatch-symbolic.svg
        DESTINATION share/icons/hicolor/symbolic/apps COMPONENT desktop)

# Entries are written at install time, when the prefix is known: each "Exec=<program>" becomes the link's
# path as one Exec argument (cmake/ExecArgument.cmake), whatever the prefix holds. The program names are
# plain words, so they need no quoting of their own.
set(FL_ENTRIES ${PROJECT_SOURCE_DIR}/Resources/com.pellwick.fernlatch.desktop
    ${PROJECT_SOURCE_DIR}/Share/fernlatch-share.desktop)
install(CODE "
  include(\"${PROJECT_SOURCE_DIR}/cmake/ExecArgument.cmake\")
  set(destination \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  file(MAKE_DIRECTORY \"\${destination}/bin\" \"\${destination}/share/applications\")
  foreach(program ${FL_PROGRAMS})
    set(link \"\${destination}/bin/\${program}\")
    message(STATUS \"Installing: \${link}\")
    file(REMOVE \"\${link}\")
    file(CREATE_LINK \"../${FL_VERSION_DIR}/\${program}\" \"\${link}\" SYMBOLIC)
  endforeach()
  foreach(entry ${FL_ENTRIES})
    file(READ \"\${entry}\" text)
    foreach(program ${FL_PROGRAMS})
      fl_exec_argument(\"\${CMAKE_INSTALL_PREFIX}/bin/\${program}\" argument)
      foreach(end \" \" \"\\n\")
        string(REPLACE \"\\nExec=\${program}\${end}\" \"\\nExec=\${argument}\${end}\" text \"\${text}\")
      endforeach()
    endforeach()
    get_filename_component(name \"\${entry}\" NAME)
    set(target \"\${destination}/share/applications/\${name}\")
    message(STATUS \"Installing: \${target}\")
    file(WRITE \"\${target}\" \"\${text}\")
  endforeach()
  # No entry names a type. A mimeinfo.cache already in the folder, which xdg-mime reads, is rewritten from
  # the entries it now holds, so that the types an older share entry named leave it; none is made.
  find_program(update_database update-desktop-database)
  if(update_database AND EXISTS \"\${destination}/share/applications/mimeinfo.cache\")
    execute_process(COMMAND \"\${update_database}\" \"\${destination}/share/applications\")
  endif()
" COMPONENT desktop)

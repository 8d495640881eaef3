# What `cmake --install` puts where (GNU directories, so that DESTDIR and
# CMAKE_INSTALL_PREFIX work as usual), and the Debian package that CPack
# builds from the same installation (`cpack -G DEB` in the build directory).
set(CMAKE_INSTALL_DOCDIR "share/doc/varnix" CACHE PATH "documentation (README, guides, examples)")
include(GNUInstallDirs)
# Who answers for the package: its Maintainer field and the changelog's
# signature (cmake -DVARNIX_MAINTAINER="Name <address>").
set(VARNIX_MAINTAINER "Varnix maintainers <varnix@example.org>"
  CACHE STRING "the Maintainer field of the Debian package")

# Every program of the project.
set(VARNIX_PROGRAMS)
foreach(program varnix varnix-monitor varnix-list)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    list(APPEND VARNIX_PROGRAMS ${program})
  endif()
endforeach()
# A stripped installation (`cmake --install --strip`, and the package) keeps
# no comment or note sections either, as Debian's own packages do.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program ${VARNIX_PROGRAMS})
      set(installed \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\")
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                              \"\${installed}\" RESULT_VARIABLE stripped)
      if(NOT stripped EQUAL 0)
        message(FATAL_ERROR \"could not strip \${installed}\")
      endif()
    endforeach()
  endif()")

# Manual pages, compressed as Debian keeps them. They name the programs and
# the documentation as the package installs them (/usr/bin/varnix,
# /usr/share/doc/varnix); an installation elsewhere gets its own paths in
# them, so they are written at install time, for the prefix in use.
file(GLOB VARNIX_MAN_PAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.1)
install(CODE "
  if(IS_ABSOLUTE \"${CMAKE_INSTALL_BINDIR}\")
    set(bin_dir \"${CMAKE_INSTALL_BINDIR}\")
  else()
    set(bin_dir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  endif()
  if(IS_ABSOLUTE \"${CMAKE_INSTALL_DOCDIR}\")
    set(doc_dir \"${CMAKE_INSTALL_DOCDIR}\")
  else()
    set(doc_dir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}\")
  endif()
  if(IS_ABSOLUTE \"${CMAKE_INSTALL_MANDIR}\")
    set(man_dir \"${CMAKE_INSTALL_MANDIR}/man1\")
  else()
    set(man_dir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1\")
  endif()
  file(MAKE_DIRECTORY \"${CMAKE_BINARY_DIR}/man\")
  foreach(page ${VARNIX_MAN_PAGES})
    get_filename_component(name \"\${page}\" NAME)
    file(READ \"\${page}\" text)
    string(REPLACE \"/usr/share/doc/varnix\" \"\${doc_dir}\" text \"\${text}\")
    string(REPLACE \"/usr/bin/varnix\" \"\${bin_dir}/varnix\" text \"\${text}\")
    file(WRITE \"${CMAKE_BINARY_DIR}/man/\${name}\" \"\${text}\")
    execute_process(COMMAND gzip -9 -n -f \"${CMAKE_BINARY_DIR}/man/\${name}\" RESULT_VARIABLE zipped)
    if(NOT zipped EQUAL 0)
      message(FATAL_ERROR \"could not compress \${name}\")
    endif()
    file(INSTALL \"${CMAKE_BINARY_DIR}/man/\${name}.gz\" DESTINATION \"\${man_dir}\"
         PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endforeach()")

# The web monitor's page (varnix-monitor --web looks for it in share/varnix/web
# beside the programs' bin directory).
if(VARNIX_WEB_PAGE_FILES)
  install(FILES ${VARNIX_WEB_PAGE_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/varnix/web)
  install(FILES cmake/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME varnix)
endif()

file(GLOB VARNIX_GUIDES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md)
# The README that ships is the sysop's (docs/sysop/README.md); the one at
# the top of the source is the developers'.
install(FILES docs/sysop/README.md ${VARNIX_GUIDES} DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The example exit program stays runnable, so that a copy of the examples is a
# working door directory, and so does the launcher for socket set-ups.
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
  PATTERN ZEDODEZO.EXE PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                   WORLD_READ WORLD_EXECUTE
  PATTERN varnix-socket-door PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                         WORLD_READ WORLD_EXECUTE)

# The licence, in the machine-readable form Debian reads, and the package's
# changelog, compressed as Debian keeps it.
install(FILES cmake/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
configure_file(cmake/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.gz
  COMMAND gzip -9 -n -c ${CMAKE_BINARY_DIR}/debian/changelog > ${CMAKE_BINARY_DIR}/debian/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog VERBATIM)
add_custom_target(changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/debian/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "BBS door that admits or refuses callers by a moderator's name list")
# The long description; CPack puts the summary in front of it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Varnix runs in front of another door of a bulletin-board system and decides
who may go on to it. The moderator keeps a list of caller names, as a deny
list or an allow list; a refused caller reads a short message and an exit
program starts in the door's place, an admitted caller is handed back to the
BBS. The moderator gets a menu to add, remove and view names online.

It reads the usual drop files (DORINFO#.DEF, DOOR.SYS, CHAIN.TXT, DOOR32.SYS
and others), reaches the caller on a terminal, standard input and output or
a socket, enforces the time limit, inactivity and carrier loss, and mirrors
the caller's screen on the sysop's terminal with the sysop keys.
varnix-monitor attaches to a running call from any terminal, or serves
every call to the sysop's browser (--web, behind a secret token); varnix-list
shows, changes, checks, imports and exports the list from the shell, with
notes of who added an entry, when, why and until when.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VARNIX_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)

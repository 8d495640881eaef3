# What `cmake --install` puts where (GNU directories, so that DESTDIR and
# CMAKE_INSTALL_PREFIX work as usual), and the Debian package that CPack
# builds from the same installation (`cpack -G DEB` in the build directory).
set(CMAKE_INSTALL_DOCDIR "share/doc/varnix" CACHE PATH "documentation (README, guides, examples)")
include(GNUInstallDirs)

# Every program of the project.
foreach(program varnix varnix-monitor varnix-list)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# Manual pages, compressed as Debian keeps them.
file(GLOB VARNIX_MAN_PAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.1)
set(VARNIX_COMPRESSED_MAN_PAGES)
foreach(page ${VARNIX_MAN_PAGES})
  get_filename_component(page_name ${page} NAME)
  set(compressed ${CMAKE_BINARY_DIR}/man/${page_name}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND gzip -9 -n -c ${page} > ${compressed}
    DEPENDS ${page} VERBATIM)
  list(APPEND VARNIX_COMPRESSED_MAN_PAGES ${compressed})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${VARNIX_COMPRESSED_MAN_PAGES})
install(FILES ${VARNIX_COMPRESSED_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

file(GLOB VARNIX_GUIDES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md)
install(FILES README.md ${VARNIX_GUIDES} DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(VARNIX_MAINTAINER "Varnix maintainers <varnix@example.org>"
  CACHE STRING "the Maintainer field of the Debian package")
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
varnix-monitor attaches to a running call from any terminal; varnix-list
shows, changes, checks, imports and exports the list from the shell, with
notes of who added an entry, when, why and until when.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VARNIX_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)

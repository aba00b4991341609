# Installation as Linux software (make install, cmake --install with DESTDIR and a
# prefix), the uninstall target, and the Debian package that CPack builds (make deb).
set(CMAKE_INSTALL_DOCDIR "share/doc/murvane" CACHE PATH "Documentation directory")
include(GNUInstallDirs)

# Manual pages go out compressed, as Debian keeps them.
set(manual_pages "")
foreach(page murvane.1 kestrim.1)
  set(compressed ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/man/${page} > ${compressed}
    DEPENDS ${CMAKE_SOURCE_DIR}/man/${page}
    COMMENT "Compressing the manual page ${page}")
  list(APPEND manual_pages ${compressed})
endforeach()
add_custom_target(manual_pages ALL DEPENDS ${manual_pages})

# Debian's documents of a package: the copyright in its machine-readable form and the
# changelog, compressed as a native package keeps it.
set(changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/packaging/changelog > ${changelog}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the changelog")
add_custom_target(changelog ALL DEPENDS ${changelog})

# First of all, the directories this install creates (cmake/record_directories.cmake).
set(created_directories ${CMAKE_BINARY_DIR}/install_directories.txt)
install(CODE "set(MURVANE_CREATED_DIRECTORIES \"${created_directories}\")
set(MURVANE_DESTINATIONS \"${CMAKE_INSTALL_BINDIR};${CMAKE_INSTALL_MANDIR}/man1;${CMAKE_INSTALL_DATADIR}/murvane;${CMAKE_INSTALL_DOCDIR}/docs\")")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/record_directories.cmake)

install(TARGETS murvane kestrim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${manual_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/demo/HEADER.ANS DESTINATION ${CMAKE_INSTALL_DATADIR}/murvane)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/packaging/copyright ${changelog}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
        FILES_MATCHING PATTERN "*.png" PATTERN "*.md")

# CMake keeps no uninstall of its own; this one removes what install_manifest.txt lists.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
          -DCREATED=${created_directories} -P ${CMAKE_SOURCE_DIR}/cmake/uninstall.cmake
  COMMENT "Removing what was installed")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME murvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tobrell Productions")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "one-liner wall door for BBSes, with its configuration editor")
set(CPACK_PACKAGE_DESCRIPTION
    "Murvane is a bulletin-board door: a BBS starts it for one caller after\n"
    "writing a drop file. It shows a header screen and a wall of fifteen\n"
    "colour-coded one-liners and lets the caller add one, mirrored on the sysop's\n"
    "terminal with a status line, sysop keys, chat and the caller's time limit.\n"
    "kestrim is the sysop's menu program that writes the door's settings. The\n"
    "door reads DOOR.SYS, DOOR32.SYS, DORINFO, CHAIN.TXT, PCBOARD.SYS and other\n"
    "drop files, and reaches the caller on stdio, sockets, telnet or serial lines.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tobrell Productions <murvane@tobrell.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
include(CPack)

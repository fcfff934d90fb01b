# Installation and packaging: both programs to bin/, their manual pages to share/man/man1/,
# the README and the shipped examples to share/doc/batchpair/. `cpack` (or the `package`
# workflow preset) turns the same install into a Debian package and a tarball.
include(GNUInstallDirs)

set(batchpair_installed_programs new)
if(TARGET declsize)
  list(APPEND batchpair_installed_programs declsize)
endif()

foreach(program IN LISTS batchpair_installed_programs)
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/man/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/examples/${program})
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/${program}
            DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
  endif()
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "batchpair developers")
set(CPACK_PACKAGE_CONTACT "batchpair developers <batchpair@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_DESCRIPTION
    "new writes the first longest common subsequence of the two lines of Input.TXT to\n\
Output.TXT. declsize adds up the storage in bytes of the C-like declarations in\n\
Input.TXT, traces its additions and writes the total to Output.TXT.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")

# Debian: the package lists what the programs link against (the C and C++ runtime only).
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
find_program(BATCHPAIR_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(BATCHPAIR_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()

include(CPack)

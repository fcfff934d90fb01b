# Installation and packaging: both programs to bin/, their manual pages (compressed) to
# share/man/man1/, and to share/doc/batchpair/ the user's README (docs/README.user, which
# leaves out the developers' building and testing), the shipped examples, the copyright file
# made from LICENSE and the changelog made from CHANGELOG.md. `cpack` (or the `package`
# workflow preset) turns the same install into a Debian package and a tarball.
include(GNUInstallDirs)

set(batchpair_installed_programs new)
if(TARGET declsize)
  list(APPEND batchpair_installed_programs declsize)
endif()
set(batchpair_contact "batchpair developers <batchpair@example.org>")

# The files made for the package: compressed manual pages, the copyright file and the
# compressed changelog, rebuilt whenever their sources change.
find_program(BATCHPAIR_GZIP gzip REQUIRED)
set(package_files_dir ${PROJECT_BINARY_DIR}/package-files)
set(package_files "")
foreach(program IN LISTS batchpair_installed_programs)
  set(page ${package_files_dir}/${program}.1.gz)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -DGZIP=${BATCHPAIR_GZIP} -DINPUT=${PROJECT_SOURCE_DIR}/man/${program}.1
            -DOUTPUT=${page} -P ${PROJECT_SOURCE_DIR}/cmake/gzip_file.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/man/${program}.1 ${PROJECT_SOURCE_DIR}/cmake/gzip_file.cmake
    COMMENT "Compressing the manual page of ${program}" VERBATIM)
  list(APPEND package_files ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

add_custom_command(OUTPUT ${package_files_dir}/copyright
  COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/LICENSE
          -DOUTPUT=${package_files_dir}/copyright -DPACKAGE=${PROJECT_NAME}
          -DCONTACT=${batchpair_contact} -P ${PROJECT_SOURCE_DIR}/cmake/debian_copyright.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/cmake/debian_copyright.cmake
  COMMENT "Making the copyright file from LICENSE" VERBATIM)
add_custom_command(OUTPUT ${package_files_dir}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/CHANGELOG.md
          -DOUTPUT=${package_files_dir}/changelog -DPACKAGE=${PROJECT_NAME}
          -DVERSION=${PROJECT_VERSION} -DMAINTAINER=${batchpair_contact} -P ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake
  COMMAND ${CMAKE_COMMAND} -DGZIP=${BATCHPAIR_GZIP} -DINPUT=${package_files_dir}/changelog
          -DOUTPUT=${package_files_dir}/changelog.gz -P ${PROJECT_SOURCE_DIR}/cmake/gzip_file.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake
          ${PROJECT_SOURCE_DIR}/cmake/gzip_file.cmake
  COMMENT "Making the changelog from CHANGELOG.md" VERBATIM)
list(APPEND package_files ${package_files_dir}/copyright ${package_files_dir}/changelog.gz)
add_custom_target(package_files ALL DEPENDS ${package_files})

foreach(program IN LISTS batchpair_installed_programs)
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # A stripped install (the packages, `cmake --install --strip`) also drops the compiler's
  # version notes, which only take room.
  if(CMAKE_OBJCOPY)
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
          COMMAND_ERROR_IS_FATAL ANY)
      endif()")
  endif()
  if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/examples/${program})
    # The examples without the repository's own files (.gitattributes and the like).
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/${program}
            DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples PATTERN ".git*" EXCLUDE)
  endif()
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/docs/README.user DESTINATION ${CMAKE_INSTALL_DOCDIR}
        RENAME README)
install(FILES ${package_files_dir}/copyright ${package_files_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# CPack takes the package's name, version and synopsis from project().
set(CPACK_PACKAGE_VENDOR "batchpair developers")
set(CPACK_PACKAGE_CONTACT ${batchpair_contact})
# The description's lines stay within 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
    "Two batch programs that read Input.TXT in the current directory and write\n\
their answer to Output.TXT.\n\
.\n\
new writes the first longest common subsequence of the file's two lines.\n\
.\n\
declsize adds up the storage in bytes of the C-like declarations in the file\n\
by a fixed table, traces the additions of its size modifiers and writes the\n\
total.")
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

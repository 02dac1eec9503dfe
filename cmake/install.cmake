# Installing: the programs with their manual pages and bash completion, and for the desktop program
# its desktop entry, icon and AppStream metadata (`cmake --install`); the Debian package is built
# from the same rules (`cpack -G DEB`, see scripts/package.sh).

include(GNUInstallDirs)
# The documentation folder is named after the package, as Debian wants it (GNUInstallDirs, already
# included by Qt, would name it after the project).
set(BEXO_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/bexo)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(BEXO_APP_ID org.bexo.Bexo)
set(BEXO_DATA_DIR ${CMAKE_SOURCE_DIR}/data)

# Manual pages: written in scdoc, turned into roff and compressed as Debian ships them. The date in
# the page is the build's (scdoc honours SOURCE_DATE_EPOCH for reproducible builds).
set(BEXO_MAN_PAGES bexo-tag)
if(TARGET bexo)
  list(APPEND BEXO_MAN_PAGES bexo)
endif()
find_program(BEXO_SCDOC scdoc)
set(BEXO_MAN_OUTPUTS "")
if(BEXO_SCDOC)
  foreach(page ${BEXO_MAN_PAGES})
    set(src ${BEXO_DATA_DIR}/man/${page}.1.scd)
    set(out ${CMAKE_BINARY_DIR}/man/${page}.1)
    add_custom_command(OUTPUT ${out} ${out}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${BEXO_SCDOC} < ${src} > ${out}
      COMMAND gzip -9nkf ${out}
      DEPENDS ${src} VERBATIM)
    list(APPEND BEXO_MAN_OUTPUTS ${out}.gz)
    install(FILES ${out}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
else()
  message(WARNING "scdoc not found: the manual pages are not built (run scripts/install-deps.sh)")
endif()

set(BEXO_CHANGELOG ${CMAKE_BINARY_DIR}/doc/changelog.gz)
add_custom_command(OUTPUT ${BEXO_CHANGELOG}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
  COMMAND gzip -9nc ${BEXO_DATA_DIR}/debian/changelog > ${BEXO_CHANGELOG}
  DEPENDS ${BEXO_DATA_DIR}/debian/changelog VERBATIM)
add_custom_target(bexo_docs ALL DEPENDS ${BEXO_MAN_OUTPUTS} ${BEXO_CHANGELOG})

install(TARGETS bexo-tag RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${BEXO_DATA_DIR}/completion/bexo-tag DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${BEXO_DATA_DIR}/debian/copyright ${BEXO_CHANGELOG} DESTINATION ${BEXO_INSTALL_DOCDIR})
if(TARGET bexo)
  install(TARGETS bexo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${BEXO_DATA_DIR}/${BEXO_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${BEXO_DATA_DIR}/${BEXO_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${BEXO_DATA_DIR}/icons/${BEXO_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  foreach(size 48 128 256)
    install(FILES ${BEXO_DATA_DIR}/icons/${size}/${BEXO_APP_ID}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
endif()

# The Debian package.
set(BEXO_PACKAGE_MAINTAINER "The BEXO developers <packages@bexo.org>" CACHE STRING "Maintainer of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME bexo)
set(CPACK_PACKAGE_VENDOR "The BEXO developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${BEXO_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "editor for the tags of audio files")
set(CPACK_PACKAGE_DESCRIPTION [=[
BEXO lists a music library with the main tag values and stream attributes of
every file, edits all the tags of one file or chosen fields of many files at
once, manages embedded cover pictures, renames files after their tags and
finds duplicate files. The command-line tool bexo-tag offers the same reading
and editing from the shell, with JSON output for scripts.

It reads and writes ID3v1 with Lyrics3, ID3v2 2.2, 2.3 and 2.4, APEv2, FLAC
and Ogg FLAC metadata, Ogg Vorbis, Opus and Theora comments, MP4 atoms, WMA
attributes and WAV and RF64 chunks. A save never changes audio data and leaves
every file either exactly as it was or exactly as intended.]=])
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${BEXO_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)

# Checks of what is installed: the tree, the manual pages against --help, the bash completion.
if(BEXO_BUILD_TESTS AND TARGET bexo)
  set(dir ${CMAKE_SOURCE_DIR}/tests/install)
  add_test(NAME install.tree COMMAND bash ${dir}/check-tree.sh --install ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
  add_test(NAME install.completion COMMAND bash ${dir}/completion.sh ${BEXO_DATA_DIR}/completion/bexo-tag $<TARGET_FILE:bexo-tag>)
  if(BEXO_SCDOC)
    add_test(NAME install.manpages COMMAND bash ${dir}/manpages.sh ${PROJECT_VERSION}
      $<TARGET_FILE:bexo-tag> ${BEXO_DATA_DIR}/man/bexo-tag.1.scd ${CMAKE_BINARY_DIR}/man/bexo-tag.1.gz
      $<TARGET_FILE:bexo> ${BEXO_DATA_DIR}/man/bexo.1.scd ${CMAKE_BINARY_DIR}/man/bexo.1.gz)
  endif()
endif()

# make install: the player and its tools in bin/, the generated production in
# share/kaplo/ (found there by the player through its own path), a man page for every
# program, the desktop entry, its icon, the AppStream metadata, the copyright and the
# changelog. make package: the same as a Debian package (CPack) with stripped programs.
include(GNUInstallDirs)
# Folders as every package makes them, whatever the umask of the one who builds.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(KAPLO_PROGRAMS kaplo kaplo-inspect kaplo-timeline kaplo-generate kaplo-import kaplo-new)
set(KAPLO_APPSTREAM_ID org.kaplo.kaplo)
install(TARGETS ${KAPLO_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The build's marker stays behind: an installed production is not the build's to make again.
install(DIRECTORY ${CMAKE_BINARY_DIR}/production/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kaplo
        PATTERN .kaplo-generated EXCLUDE)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/kaplo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/kaplo.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/${KAPLO_APPSTREAM_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME kaplo)

# The man pages and the changelog are compressed as distributions ship them; gzip -n leaves
# out the name and time, so every build gives the same bytes.
set(_compressed_dir ${CMAKE_BINARY_DIR}/packaging)
function(kaplo_gzip source compressed)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_compressed_dir}
    COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${source} ${compressed}
    DEPENDS ${source}
    VERBATIM)
endfunction()
set(_compressed_files)
# The made blocks of a page (the studio's keys and commands, the event table) are written from
# the tables into the build's copy, which is the one installed.
foreach(program ${KAPLO_PROGRAMS})
  add_custom_command(OUTPUT ${_compressed_dir}/${program}.1
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_compressed_dir}
    COMMAND kaplo-manpages ${CMAKE_SOURCE_DIR}/packaging/${program}.1 ${_compressed_dir}/${program}.1
    DEPENDS kaplo-manpages ${CMAKE_SOURCE_DIR}/packaging/${program}.1
    VERBATIM)
endforeach()
foreach(program ${KAPLO_PROGRAMS})
  kaplo_gzip(${_compressed_dir}/${program}.1 ${_compressed_dir}/${program}.1.gz)
  list(APPEND _compressed_files ${_compressed_dir}/${program}.1.gz)
  install(FILES ${_compressed_dir}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
kaplo_gzip(${CMAKE_SOURCE_DIR}/packaging/changelog ${_compressed_dir}/changelog.Debian.gz)
list(APPEND _compressed_files ${_compressed_dir}/changelog.Debian.gz)
install(FILES ${_compressed_dir}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
add_custom_target(compressed-docs ALL DEPENDS ${_compressed_files})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kaplo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time demo player: an OpenGL production in step with its music")
set(CPACK_PACKAGE_DESCRIPTION "kaplo plays a real-time audiovisual production: 3D scenes, pictures and
particles drawn with OpenGL in step with an MP3 soundtrack, fullscreen or in a
window, or headless into PNG frames or a video.
.
The package holds the player, the production it plays, a studio mode for
working on the production (pause, seek, loops, reloading changed files) and the
tools that make and inspect its files.")
set(CPACK_PACKAGE_CONTACT "Kaplo Maintainers <maintainers@kaplo.org>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://kaplo.org/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Stripped programs. No debugging-symbols package: the one CPack makes (DEBUGINFO_PACKAGE)
# lists its files in md5sums by their build paths and has neither copyright nor changelog;
# the unstripped programs stay in the build's bin/.
set(CPACK_STRIP_FILES ON)
# The shared libraries the programs link (SDL2, libmpg123, libjpeg, libpng, GL, ...) come from
# dpkg-shlibdeps; the dialog's font and Mesa's drivers are read at run time; ffmpeg is needed by
# --export only.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, libgl1-mesa-dri")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ffmpeg")
include(CPack)

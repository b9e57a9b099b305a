# make install: the player and its tools in bin/, the generated production in
# share/kaplo/ (found there by the player through its own path), the man page, a
# desktop entry and its icon. make package: the same as a Debian package (CPack).
include(GNUInstallDirs)

install(TARGETS kaplo kaplo-inspect kaplo-timeline kaplo-generate RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${CMAKE_BINARY_DIR}/production/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kaplo)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/kaplo.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/kaplo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/kaplo.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kaplo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time demo player: an OpenGL production in step with its music")
set(CPACK_PACKAGE_DESCRIPTION "kaplo plays a real-time audiovisual production: 3D scenes, pictures and\nparticles drawn with OpenGL in step with an MP3 soundtrack, fullscreen or in a\nwindow, or headless into PNG frames or a video.")
set(CPACK_PACKAGE_CONTACT "kaplo maintainers <kaplo@localhost>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# The shared libraries the programs link (SDL2, libmpg123, libjpeg, libpng, GL, ...) come from
# dpkg-shlibdeps; the dialog's font is read at run time; ffmpeg is needed by --export only.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, libgl1-mesa-dri")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ffmpeg")
include(CPack)

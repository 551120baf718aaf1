# Installs Tavrel in the standard places of the desktop and builds its Debian package
# (cpack -G DEB). Everything desktop-facing is named after one reverse-DNS id.
include(GNUInstallDirs)

set(TAVREL_APP_ID org.tavrel.Tavrel)
set(TAVREL_DATA_DIR ${PROJECT_SOURCE_DIR}/data)

install(TARGETS tavrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${TAVREL_DATA_DIR}/${TAVREL_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${TAVREL_DATA_DIR}/${TAVREL_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
configure_file(${TAVREL_DATA_DIR}/${TAVREL_APP_ID}.metainfo.xml.in ${PROJECT_BINARY_DIR}/${TAVREL_APP_ID}.metainfo.xml
               @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/${TAVREL_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(CPACK_PACKAGE_NAME tavrel)
set(CPACK_PACKAGE_VENDOR Tavrel)
set(CPACK_PACKAGE_CONTACT "Tavrel developers <developers@tavrel.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "clipboard history in the system tray")
set(CPACK_PACKAGE_INSTALL_DIRECTORY /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "clipboard history in the system tray
 Tavrel records every plain text you copy in a short, de-duplicated history
 that survives restarts. A global shortcut opens the history beside the
 pointer, where an entry can be copied, pasted into the previous window or
 deleted.")
# dpkg-shlibdeps finds the libraries, the xcb platform plugin included (it comes with libqt6gui6).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Pasting into other windows runs xdotool when it is there; without XWayland, Qt needs its Wayland
# platform plugin to show the tray icon and windows.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdotool, qt6-wayland")
include(CPack)

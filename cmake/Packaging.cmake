# The station as one Debian package (cpack -G DEB in the build folder): the station folder's
# programs and libraries, the frame descriptions and the documentation under /opt/marlune, laid
# out as build/bin is, since the programs find their libraries and each other beside themselves.
set(CMAKE_INSTALL_PREFIX /opt/marlune CACHE PATH "Where the station is installed" FORCE)

install(TARGETS Marlune marlune-judge marlune-results kelvane-ctl RUNTIME DESTINATION .)
# The simulated frame's touch library: postinst puts a copy beside the programs unless the
# station has put the vendor's library there.
install(TARGETS Kelvane LIBRARY DESTINATION simulated)
install(TARGETS VantrelTest RUNTIME DESTINATION VantrelTest)
install(TARGETS Sorbin Tarvik VantrelTestRes_en VantrelTestRes_ch LIBRARY DESTINATION VantrelTest)
file(GLOB SUITE_FRAME_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/kelvane/frames/*.ini)
install(FILES ${SUITE_FRAME_FILES} DESTINATION frames)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION docs)
# The README at the top, so that its pictures (docs/images/) show beside it.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)

# What makes the programs a station as installed: the station file's template, the working
# folder (made by postinst: /var/lib/marlune, the operators' group marlune), the menu entry
# that starts Marlune there, an autostart entry a kiosk session may copy to /etc/xdg/autostart,
# and the units of the dashboard (off until enabled) and of the sync timer.
set(packaging ${PROJECT_SOURCE_DIR}/packaging)
install(FILES ${packaging}/marlune-station.ini DESTINATION /etc/marlune)
install(FILES ${packaging}/marlune-dashboard.service ${packaging}/marlune-sync.service ${packaging}/marlune-sync.timer
        DESTINATION /lib/systemd/system)
install(FILES ${packaging}/marlune.desktop DESTINATION /usr/share/applications)
install(FILES ${packaging}/marlune-autostart.desktop DESTINATION /usr/share/marlune)
# Prometheus's alert rules for a line, with their tests (promtool test rules).
install(FILES ${packaging}/prometheus/marlune-alerts.yml ${packaging}/prometheus/marlune-alerts.test.yml
              ${packaging}/prometheus/prometheus-marlune.yml DESTINATION /usr/share/marlune/prometheus)
file(WRITE ${CMAKE_BINARY_DIR}/conffiles "/etc/marlune/marlune-station.ini\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${packaging}/preinst ${packaging}/postinst ${packaging}/prerm ${packaging}/postrm
    ${CMAKE_BINARY_DIR}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME marlune-station)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Marlune station engineering <station@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Production test of infrared touch frames: Marlune, VantrelTest and their tools")
set(CPACK_PACKAGING_INSTALL_PREFIX /opt/marlune)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The libraries the programs link, found by dpkg-shlibdeps; the station's own libraries lie
# beside the programs. The Qt plugins are loaded, not linked, and the zone files a line's day
# names are read, not linked: named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${STATION_DIR} ${STATION_DIR}/VantrelTest)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6sql6-sqlite, libqt6sql6-psql, qt6-qpa-plugins, fonts-wqy-microhei, adduser, tzdata")
# The archive lists /opt itself, which would make the package its owner (and remove it at a
# purge): it is taken out after the package is built (preinst makes /opt when it is missing).
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/UnclaimOpt.cmake)
include(CPack)

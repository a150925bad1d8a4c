# Where everything goes on `cmake --install` (FHS), and the Debian package CPack builds from it.
include(GNUInstallDirs)

if(TARGET tavro)
  install(TARGETS tavro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS tavroctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET nxsim)
  install(TARGETS nxsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(tavro_res ${PROJECT_SOURCE_DIR}/res)
# The MQTT bridge (tavroctl bridge) as a system service.
install(FILES ${tavro_res}/tavro-bridge.service DESTINATION lib/systemd/system)
# The fleet page (tavroctl serve --fleet) as a system service, hardened as the bridge.
install(FILES ${tavro_res}/tavro-fleet.service DESTINATION lib/systemd/system)
# The configuration the unit reads, to copy to /etc/tavro/bridge.conf.
install(FILES ${tavro_res}/examples/bridge.conf DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tavro/examples)
if(TARGET tavro)
  install(FILES ${tavro_res}/tavro.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${tavro_res}/io.github.tavro.Tavro.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  foreach(size 16 24 32 48 64 128 256)
    install(FILES ${tavro_res}/icons/hicolor/${size}x${size}/apps/tavro.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
endif()

# Man pages and the Debian changelog are installed compressed, as Debian's policy wants
# (gzip -n: no name or time stamp, so the package is reproducible).
find_program(GZIP_PROGRAM gzip REQUIRED)
set(tavro_generated ${CMAKE_BINARY_DIR}/install-files)
file(MAKE_DIRECTORY ${tavro_generated})
set(tavro_man_pages tavroctl nxsim)
if(TARGET tavro)
  list(APPEND tavro_man_pages tavro)
endif()
foreach(page ${tavro_man_pages})
  add_custom_command(OUTPUT ${tavro_generated}/${page}.1.gz
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${tavro_res}/man/${page}.1 > ${tavro_generated}/${page}.1.gz
    DEPENDS ${tavro_res}/man/${page}.1 VERBATIM)
  list(APPEND tavro_install_outputs ${tavro_generated}/${page}.1.gz)
  install(FILES ${tavro_generated}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
add_custom_command(OUTPUT ${tavro_generated}/changelog.gz
  COMMAND ${GZIP_PROGRAM} -9 -n -c ${tavro_res}/debian/changelog > ${tavro_generated}/changelog.gz
  DEPENDS ${tavro_res}/debian/changelog VERBATIM)
list(APPEND tavro_install_outputs ${tavro_generated}/changelog.gz)
add_custom_target(tavro_install_files ALL DEPENDS ${tavro_install_outputs})
install(FILES ${tavro_res}/debian/copyright ${tavro_generated}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tavro)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tavro developers <tavro@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "set up and control the Nx-CL40 GSM/GPRS control module")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Tavro connects to an Nx-CL40 module on the local network, shows what it\nreports and changes its relays, clock, settings and event reactions.\nnxsim, a substitute module, lets it be tried without the hardware.")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/tavro/tavro")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)

# The Windows installer of the command-line tools: CPack's NSIS generator (Debian's nsis package
# builds it on Linux as well). Run `cpack -G NSIS` in a Windows build folder.
foreach(tool nxsim tavroctl)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION bin)
  endif()
endforeach()

set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_NAME "Tavro tools")
set(CPACK_PACKAGE_VENDOR "Tavro")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "nxsim, the substitute Nx-CL40 module, and the Tavro command-line tools")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Tavro")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_PACKAGE_FILE_NAME "tavro-tools-${PROJECT_VERSION}-win64")
set(CPACK_NSIS_DISPLAY_NAME "Tavro tools ${PROJECT_VERSION}")
set(CPACK_NSIS_PACKAGE_NAME "Tavro tools")
# Lets the tools run from any console: the bin folder goes on the PATH if the user agrees.
set(CPACK_NSIS_MODIFY_PATH ON)
# The pages in the user's browser, from the Start menu: tavroctl serve --open --any-module. The
# entry is the desktop user's own, on loopback only (this build has no LAN access), and reaches any
# module as the window does: a program on the same machine could reach those hosts by itself.
set(CPACK_NSIS_CREATE_ICONS_EXTRA
  "CreateShortCut '$SMPROGRAMS\\$STARTMENU_FOLDER\\Tavro in a browser.lnk' '$INSTDIR\\bin\\tavroctl.exe' 'serve --open --any-module'")
set(CPACK_NSIS_DELETE_ICONS_EXTRA
  "Delete '$SMPROGRAMS\\$MUI_TEMP\\Tavro in a browser.lnk'")
include(CPack)

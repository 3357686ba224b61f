# The Windows installer, made by CPack's NSIS generator (`cpack -G NSIS` in the
# build folder, or scripts/build-windows.sh --installer): the program under
# Program Files\zamtu-batch\bin, a Start-menu entry, an uninstaller and an
# entry in Programs and Features.

set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_FILE_NAME "zamtu-batch-${PROJECT_VERSION}-win64")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "zamtu-batch")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "zamtu-batch")
# One Start-menu entry for the program; the uninstaller gets one of its own.
set(CPACK_PACKAGE_EXECUTABLES "zamtu-batch" "Zamtu批量下载工具")

set(CPACK_NSIS_PACKAGE_NAME "Zamtu批量下载工具")
set(CPACK_NSIS_DISPLAY_NAME "Zamtu批量下载工具")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_MUI_ICON "${PROJECT_SOURCE_DIR}/app/zamtu.ico")
set(CPACK_NSIS_MUI_UNIICON "${PROJECT_SOURCE_DIR}/app/zamtu.ico")
set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\\\zamtu-batch.exe")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# A 64-bit installer for a 64-bit program: it also runs on a Wine without
# 32-bit support, and $PROGRAMFILES64 is the real Program Files. (Passing
# -XTarget through CPACK_NSIS_EXECUTABLE_PRE_ARGUMENTS does not work: CPack
# splits it at the space.)
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
# The start at login (Autostart) is a value named after the app id under the
# member's Run key; without the program it would start nothing. HKCU is the
# account the uninstaller runs as: the member's own, unless the member
# elevated with another account's password (the member's value then stays).
# CPack reads these settings once more as CMake strings, so each backslash
# NSIS is to see is written four times here.
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS
    "DeleteRegValue HKCU Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Run ${ZAMTU_APP_ID}")

# The installer's pages in the system's language among the program's three:
# English (first, so every other system gets it), Simplified and Traditional
# Chinese. NSIS picks the system's UI language from those the installer
# holds; CPack's own template holds every language NSIS has, so the
# installer is made from a copy of it that keeps these three.
set(zamtu_nsis_template "${CMAKE_ROOT}/Modules/Internal/CPack/NSIS.template.in")
file(READ "${zamtu_nsis_template}" zamtu_nsis_text)
string(REGEX REPLACE "\n *!insertmacro MUI_LANGUAGE \"[A-Za-z]+\"[^\n]*" "" zamtu_nsis_text "${zamtu_nsis_text}")
string(REPLACE "!insertmacro MUI_UNPAGE_INSTFILES"
    "!insertmacro MUI_UNPAGE_INSTFILES\n\n  !insertmacro MUI_LANGUAGE \"English\"\n  !insertmacro MUI_LANGUAGE \"SimpChinese\"\n  !insertmacro MUI_LANGUAGE \"TradChinese\""
    zamtu_nsis_text "${zamtu_nsis_text}")
file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/nsis/NSIS.template.in" "${zamtu_nsis_text}")
list(PREPEND CPACK_MODULE_PATH "${CMAKE_CURRENT_BINARY_DIR}/nsis")

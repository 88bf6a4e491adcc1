# `cmake --install <build>` puts the plug-ins and the standalone program where Linux hosts and desktops look for them.
#
# A user install (the default prefix, ~/.local): ~/.vst3/Brivox.vst3, ~/.lv2/Brivox.lv2, ~/.local/bin/Brivox,
# ~/.local/share/applications/brivox.desktop and ~/.local/share/icons/hicolor/256x256/apps/brivox.png.
# Any other prefix (for example /usr/local) gets the system layout: lib/vst3, lib/lv2, bin and share under it.
# The plug-in folders are chosen when installing, so `cmake --install <build> --prefix <folder>` follows the prefix.

set(BRIVOX_VST3_INSTALL_DIR "" CACHE PATH
    "Folder for Brivox.vst3 (empty: ~/.vst3 when the prefix is ~/.local, else <prefix>/lib/vst3)")
set(BRIVOX_LV2_INSTALL_DIR "" CACHE PATH
    "Folder for Brivox.lv2 (empty: ~/.lv2 when the prefix is ~/.local, else <prefix>/lib/lv2)")

if(UNIX AND NOT APPLE AND CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND DEFINED ENV{HOME})
    set(CMAKE_INSTALL_PREFIX "$ENV{HOME}/.local" CACHE PATH "Install prefix (~/.local installs for this user only)" FORCE)
endif()

get_target_property(brivoxVst3Bundle Brivox_VST3 JUCE_PLUGIN_ARTEFACT_FILE)
get_target_property(brivoxLv2Bundle Brivox_LV2 JUCE_PLUGIN_ARTEFACT_FILE)

# Configure-time values for the install script below.
install(CODE "
set(brivoxVst3Bundle \"${brivoxVst3Bundle}\")
set(brivoxLv2Bundle \"${brivoxLv2Bundle}\")
set(brivoxVst3InstallDir \"${BRIVOX_VST3_INSTALL_DIR}\")
set(brivoxLv2InstallDir \"${BRIVOX_LV2_INSTALL_DIR}\")
")

install(CODE [[
    string(REGEX REPLACE "/+$" "" brivoxPrefix "${CMAKE_INSTALL_PREFIX}")
    set(brivoxUserInstall FALSE)
    if(DEFINED ENV{HOME} AND NOT "$ENV{HOME}" STREQUAL "")
        string(REGEX REPLACE "/+$" "" brivoxHome "$ENV{HOME}")
        if(brivoxPrefix STREQUAL "${brivoxHome}/.local")
            set(brivoxUserInstall TRUE)
        endif()
    endif()

    if(brivoxVst3InstallDir STREQUAL "")
        if(brivoxUserInstall)
            set(brivoxVst3InstallDir "${brivoxHome}/.vst3")
        else()
            set(brivoxVst3InstallDir "${brivoxPrefix}/lib/vst3")
        endif()
    endif()

    if(brivoxLv2InstallDir STREQUAL "")
        if(brivoxUserInstall)
            set(brivoxLv2InstallDir "${brivoxHome}/.lv2")
        else()
            set(brivoxLv2InstallDir "${brivoxPrefix}/lib/lv2")
        endif()
    endif()

    # A bundle left from an earlier version could keep files this one no longer has.
    foreach(brivoxBundle IN ITEMS "${brivoxVst3InstallDir}/Brivox.vst3" "${brivoxLv2InstallDir}/Brivox.lv2")
        if(IS_DIRECTORY "$ENV{DESTDIR}${brivoxBundle}")
            file(REMOVE_RECURSE "$ENV{DESTDIR}${brivoxBundle}")
        endif()
    endforeach()

    file(INSTALL DESTINATION "${brivoxVst3InstallDir}" TYPE DIRECTORY FILES "${brivoxVst3Bundle}" USE_SOURCE_PERMISSIONS)
    file(INSTALL DESTINATION "${brivoxLv2InstallDir}" TYPE DIRECTORY FILES "${brivoxLv2Bundle}" USE_SOURCE_PERMISSIONS)
]])

install(TARGETS Brivox_Standalone
    RUNTIME DESTINATION bin
    BUNDLE DESTINATION .)

if(UNIX AND NOT APPLE)
    install(FILES "${CMAKE_CURRENT_SOURCE_DIR}/Resources/icon-256.png"
        DESTINATION share/icons/hicolor/256x256/apps
        RENAME brivox.png)

    # The desktop entry names the installed program by its full path: ~/.local/bin is not always on a launcher's PATH.
    set(brivoxDesktopTemplate "${CMAKE_CURRENT_SOURCE_DIR}/cmake/brivox.desktop.in")
    set(brivoxDesktopFile "${CMAKE_CURRENT_BINARY_DIR}/install/brivox.desktop")
    install(CODE "
set(brivoxDesktopTemplate \"${brivoxDesktopTemplate}\")
set(brivoxDesktopFile \"${brivoxDesktopFile}\")
")
    install(CODE [[
        set(BRIVOX_EXECUTABLE "${CMAKE_INSTALL_PREFIX}/bin/Brivox")
        configure_file("${brivoxDesktopTemplate}" "${brivoxDesktopFile}" @ONLY)
        file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE FILES "${brivoxDesktopFile}")
    ]])
endif()

# `cmake --install <build>` puts the plug-ins and the programs where Linux hosts and desktops look for them.
#
# A user install (the default prefix, ~/.local): ~/.vst3/Brivox.vst3, ~/.lv2/Brivox.lv2, ~/.clap/Brivox.clap,
# ~/.local/bin/Brivox and ~/.local/bin/brivox-render, with the menu entry, icons, AppStream data, manual pages and
# licences under ~/.local/share.
# Any other prefix gets the system layout: lib/vst3, lib/lv2, lib/clap, bin and share under it. The Debian package and the
# tarball (cmake/BrivoxPackage.cmake) are this layout with the prefix /usr:
#   /usr/lib/vst3/Brivox.vst3, /usr/lib/lv2/Brivox.lv2, /usr/lib/clap/Brivox.clap, /usr/bin/Brivox,
#   /usr/bin/brivox-render,
#   /usr/share/applications/brivox.desktop, /usr/share/icons/hicolor/<size>/apps/brivox.png,
#   /usr/share/metainfo/com.quenloft.brivox.metainfo.xml, /usr/share/man/man1/{Brivox,brivox-render}.1.gz,
#   /usr/share/doc/brivox/{copyright,changelog.gz}.
# The plug-in folders are chosen when installing, so `cmake --install <build> --prefix <folder>` follows the prefix.
# `cmake --install <build> --strip` strips the plug-ins' libraries too.

set(BRIVOX_VST3_INSTALL_DIR "" CACHE PATH
    "Folder for Brivox.vst3 (empty: ~/.vst3 when the prefix is ~/.local, else <prefix>/lib/vst3)")
set(BRIVOX_LV2_INSTALL_DIR "" CACHE PATH
    "Folder for Brivox.lv2 (empty: ~/.lv2 when the prefix is ~/.local, else <prefix>/lib/lv2)")
set(BRIVOX_CLAP_INSTALL_DIR "" CACHE PATH
    "Folder for Brivox.clap (empty: ~/.clap when the prefix is ~/.local, else <prefix>/lib/clap)")

if(UNIX AND NOT APPLE AND CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND DEFINED ENV{HOME})
    set(CMAKE_INSTALL_PREFIX "$ENV{HOME}/.local" CACHE PATH "Install prefix (~/.local installs for this user only)" FORCE)
endif()

get_target_property(brivoxVst3Bundle Brivox_VST3 JUCE_PLUGIN_ARTEFACT_FILE)
get_target_property(brivoxLv2Bundle Brivox_LV2 JUCE_PLUGIN_ARTEFACT_FILE)

# Configure-time values for the install script below.
if(TARGET Brivox_CLAP)
    set(brivoxClapFile "$<TARGET_FILE:Brivox_CLAP>")
endif()

install(CODE "
set(brivoxVst3Bundle \"${brivoxVst3Bundle}\")
set(brivoxLv2Bundle \"${brivoxLv2Bundle}\")
set(brivoxClapFile \"${brivoxClapFile}\")
set(brivoxVst3InstallDir \"${BRIVOX_VST3_INSTALL_DIR}\")
set(brivoxLv2InstallDir \"${BRIVOX_LV2_INSTALL_DIR}\")
set(brivoxClapInstallDir \"${BRIVOX_CLAP_INSTALL_DIR}\")
set(brivoxStrip \"${CMAKE_STRIP}\")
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

    if(brivoxClapInstallDir STREQUAL "")
        if(brivoxUserInstall)
            set(brivoxClapInstallDir "${brivoxHome}/.clap")
        else()
            set(brivoxClapInstallDir "${brivoxPrefix}/lib/clap")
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

    # The CLAP plug-in is one file, a module like the others' libraries.
    if(NOT brivoxClapFile STREQUAL "")
        file(INSTALL DESTINATION "${brivoxClapInstallDir}" TYPE FILE FILES "${brivoxClapFile}"
            PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()

    # The bundles are folders, not targets, so the strip that install(TARGETS) does is done here for their libraries.
    if(CMAKE_INSTALL_DO_STRIP AND brivoxStrip)
        file(GLOB brivoxBundleLibraries
            "$ENV{DESTDIR}${brivoxVst3InstallDir}/Brivox.vst3/Contents/*/*.so"
            "$ENV{DESTDIR}${brivoxLv2InstallDir}/Brivox.lv2/*.so"
            "$ENV{DESTDIR}${brivoxClapInstallDir}/Brivox.clap")
        foreach(brivoxLibrary IN LISTS brivoxBundleLibraries)
            execute_process(COMMAND "${brivoxStrip}" --strip-unneeded --remove-section=.comment --remove-section=.note
                "${brivoxLibrary}" RESULT_VARIABLE brivoxStripStatus)
            if(NOT brivoxStripStatus EQUAL 0)
                message(FATAL_ERROR "could not strip ${brivoxLibrary}")
            endif()
        endforeach()
    endif()
]])

install(TARGETS Brivox_Standalone
    RUNTIME DESTINATION bin
    BUNDLE DESTINATION .)

install(TARGETS brivox-render RUNTIME DESTINATION bin)

if(UNIX AND NOT APPLE)
    # A stripped program also loses the compiler's notes, which nothing reads at run time.
    install(CODE [[
        if(CMAKE_INSTALL_DO_STRIP AND brivoxStrip)
            foreach(brivoxProgram IN ITEMS Brivox brivox-render)
                execute_process(COMMAND "${brivoxStrip}" --remove-section=.comment --remove-section=.note
                    "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/${brivoxProgram}" RESULT_VARIABLE brivoxStripStatus)
                if(NOT brivoxStripStatus EQUAL 0)
                    message(FATAL_ERROR "could not strip ${brivoxProgram}")
                endif()
            endforeach()
        endif()
    ]])
endif()

if(UNIX AND NOT APPLE)
    # The icon theme's sizes, each drawn at its own size by tools/MakeArtwork.cpp.
    foreach(brivoxIconSize IN ITEMS 16 22 24 32 48 64 128 256)
        install(FILES "${CMAKE_CURRENT_SOURCE_DIR}/Resources/icon-${brivoxIconSize}.png"
            DESTINATION share/icons/hicolor/${brivoxIconSize}x${brivoxIconSize}/apps
            RENAME brivox.png)
    endforeach()

    # The desktop entry names the installed program by its full path: ~/.local/bin is not always on a launcher's PATH.
    # It is configured per prefix and staging folder, so that installs into different places can run side by side.
    set(brivoxDesktopTemplate "${CMAKE_CURRENT_SOURCE_DIR}/cmake/brivox.desktop.in")
    set(brivoxDesktopFolder "${CMAKE_CURRENT_BINARY_DIR}/install")
    install(CODE "
set(brivoxDesktopTemplate \"${brivoxDesktopTemplate}\")
set(brivoxDesktopFolder \"${brivoxDesktopFolder}\")
")
    install(CODE [[
        set(BRIVOX_EXECUTABLE "${CMAKE_INSTALL_PREFIX}/bin/Brivox")
        string(MD5 brivoxInstallKey "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
        set(brivoxDesktopFile "${brivoxDesktopFolder}/${brivoxInstallKey}/brivox.desktop")
        configure_file("${brivoxDesktopTemplate}" "${brivoxDesktopFile}" @ONLY)
        file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE FILES "${brivoxDesktopFile}")
    ]])

    # Who the Debian package names as its maintainer (also in its changelog). Packagers set their own.
    set(BRIVOX_PACKAGE_MAINTAINER "Quenloft <${BRIVOX_COMPANY_EMAIL}>" CACHE STRING
        "Maintainer of the Debian package, as \"Name <address>\"")

    # AppStream data for software centres, the licences of everything the binaries carry, the changelog and the
    # manual pages (compressed, as Debian's policy asks).
    set(brivoxPackagingSource "${CMAKE_CURRENT_SOURCE_DIR}/packaging")
    set(brivoxPackagingBinary "${CMAKE_CURRENT_BINARY_DIR}/packaging")
    configure_file("${brivoxPackagingSource}/com.quenloft.brivox.metainfo.xml.in"
        "${brivoxPackagingBinary}/com.quenloft.brivox.metainfo.xml" @ONLY)
    configure_file("${brivoxPackagingSource}/changelog.in" "${brivoxPackagingBinary}/changelog" @ONLY)
    configure_file("${brivoxPackagingSource}/INSTALL.in" "${brivoxPackagingBinary}/INSTALL" @ONLY)

    # The copyright file quotes our licence in full: Debian's common-licenses folder has no AGPL text.
    file(READ "${CMAKE_CURRENT_SOURCE_DIR}/LICENSE" brivoxLicenseText)
    string(REGEX REPLACE "[ \t\r\n]+$" "" brivoxLicenseText "${brivoxLicenseText}")
    string(REGEX REPLACE "\r?\n[ \t]*\r?\n" "\n.\n" brivoxLicenseText "${brivoxLicenseText}")
    string(REGEX REPLACE "\r?\n[ \t]*\r?\n" "\n.\n" brivoxLicenseText "${brivoxLicenseText}")
    string(REPLACE "\n" "\n " BRIVOX_AGPL_TEXT " ${brivoxLicenseText}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/LICENSE")
    configure_file("${brivoxPackagingSource}/copyright.in" "${brivoxPackagingBinary}/copyright" @ONLY)

    find_program(BRIVOX_GZIP gzip REQUIRED)
    set(brivoxCompressedDocs)
    foreach(brivoxDoc IN ITEMS "${brivoxPackagingSource}/man/Brivox.1" "${brivoxPackagingSource}/man/brivox-render.1"
                               "${brivoxPackagingBinary}/changelog")
        get_filename_component(brivoxDocName "${brivoxDoc}" NAME)
        set(brivoxCompressed "${brivoxPackagingBinary}/${brivoxDocName}.gz")
        # -n leaves out the name and time stamp, so the same text always gives the same bytes.
        add_custom_command(OUTPUT "${brivoxCompressed}"
            COMMAND sh -c "\"$1\" -9 -n -c \"$2\" > \"$3\"" sh "${BRIVOX_GZIP}" "${brivoxDoc}" "${brivoxCompressed}"
            DEPENDS "${brivoxDoc}"
            VERBATIM)
        list(APPEND brivoxCompressedDocs "${brivoxCompressed}")
    endforeach()
    add_custom_target(BrivoxCompressedDocs ALL DEPENDS ${brivoxCompressedDocs})

    install(FILES "${brivoxPackagingBinary}/com.quenloft.brivox.metainfo.xml" DESTINATION share/metainfo)
    install(FILES "${brivoxPackagingBinary}/Brivox.1.gz" "${brivoxPackagingBinary}/brivox-render.1.gz"
        DESTINATION share/man/man1)
    install(FILES "${brivoxPackagingBinary}/copyright" "${brivoxPackagingBinary}/changelog.gz"
        DESTINATION share/doc/brivox)
endif()

# Everything the rules above copy, and nothing else: what `cmake --build <build> --target BrivoxInstallables` builds
# before `cmake --install <build>` (scripts/run.sh), without the tests and benchmarks that the default target adds.
add_custom_target(BrivoxInstallables)
add_dependencies(BrivoxInstallables Brivox_All brivox-render)
if(TARGET Brivox_CLAP)
    add_dependencies(BrivoxInstallables Brivox_CLAP)
endif()
if(TARGET BrivoxCompressedDocs)
    add_dependencies(BrivoxInstallables BrivoxCompressedDocs)
endif()

# cmake -DBUILD_DIR=<build> -DSCRATCH_DIR=<empty folder> -P InstallTest.cmake
# Installs the built programs into scratch folders, once as a user install (prefix ~/.local with HOME pointed into
# the scratch folder) and once as a packaged system install (prefix /usr/local under DESTDIR), and checks every file.

foreach(required BUILD_DIR SCRATCH_DIR)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "${required} is not set")
    endif()
endforeach()

set(artefacts "${BUILD_DIR}/Brivox_artefacts/Release")
if(NOT IS_DIRECTORY "${artefacts}")
    file(GLOB artefacts LIST_DIRECTORIES true "${BUILD_DIR}/Brivox_artefacts/*")
    list(FILTER artefacts EXCLUDE REGEX "JuceLibraryCode")
endif()

file(REMOVE_RECURSE "${SCRATCH_DIR}")
file(MAKE_DIRECTORY "${SCRATCH_DIR}")

function(expect_same_file installed built)
    if(NOT EXISTS "${installed}")
        message(SEND_ERROR "missing: ${installed}")
        return()
    endif()
    file(SHA256 "${installed}" installedHash)
    file(SHA256 "${built}" builtHash)
    if(NOT installedHash STREQUAL builtHash)
        message(SEND_ERROR "${installed} differs from ${built}")
    endif()
endfunction()

function(run_install)
    cmake_parse_arguments(RUN "" "HOME;DESTDIR;PREFIX" "" ${ARGN})
    set(environment "HOME=${RUN_HOME}")
    if(RUN_DESTDIR)
        list(APPEND environment "DESTDIR=${RUN_DESTDIR}")
    endif()
    execute_process(
        COMMAND "${CMAKE_COMMAND}" -E env --unset=DESTDIR ${environment}
            "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${RUN_PREFIX}"
        RESULT_VARIABLE status
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "cmake --install failed (${status}):\n${output}")
    endif()
endfunction()

# Checks one installed tree. root: where the prefix-relative folders land; vst3Dir/lv2Dir: the plug-in folders;
# executable: the path the desktop entry must name (without DESTDIR).
function(check_tree root vst3Dir lv2Dir clapDir executable)
    expect_same_file("${vst3Dir}/Brivox.vst3/Contents/x86_64-linux/Brivox.so"
        "${artefacts}/VST3/Brivox.vst3/Contents/x86_64-linux/Brivox.so")
    expect_same_file("${vst3Dir}/Brivox.vst3/Contents/Resources/moduleinfo.json"
        "${artefacts}/VST3/Brivox.vst3/Contents/Resources/moduleinfo.json")

    foreach(lv2File libBrivox.so manifest.ttl dsp.ttl ui.ttl)
        expect_same_file("${lv2Dir}/Brivox.lv2/${lv2File}" "${artefacts}/LV2/Brivox.lv2/${lv2File}")
    endforeach()

    expect_same_file("${clapDir}/Brivox.clap" "${artefacts}/CLAP/Brivox.clap")

    expect_same_file("${root}/bin/Brivox" "${artefacts}/Standalone/Brivox")
    execute_process(COMMAND test -x "${root}/bin/Brivox" RESULT_VARIABLE notExecutable)
    if(NOT notExecutable EQUAL 0)
        message(SEND_ERROR "${root}/bin/Brivox is not executable")
    endif()

    expect_same_file("${root}/bin/brivox-render" "${BUILD_DIR}/tools/brivox-render")
    execute_process(COMMAND test -x "${root}/bin/brivox-render" RESULT_VARIABLE notExecutable)
    if(NOT notExecutable EQUAL 0)
        message(SEND_ERROR "${root}/bin/brivox-render is not executable")
    endif()

    foreach(size 16 22 24 32 48 64 128 256)
        expect_same_file("${root}/share/icons/hicolor/${size}x${size}/apps/brivox.png"
            "${CMAKE_CURRENT_LIST_DIR}/../../Resources/icon-${size}.png")
    endforeach()

    foreach(page Brivox.1.gz brivox-render.1.gz)
        expect_same_file("${root}/share/man/man1/${page}" "${BUILD_DIR}/packaging/${page}")
    endforeach()
    expect_same_file("${root}/share/metainfo/com.quenloft.brivox.metainfo.xml"
        "${BUILD_DIR}/packaging/com.quenloft.brivox.metainfo.xml")
    expect_same_file("${root}/share/doc/brivox/copyright" "${BUILD_DIR}/packaging/copyright")
    expect_same_file("${root}/share/doc/brivox/changelog.gz" "${BUILD_DIR}/packaging/changelog.gz")

    set(desktop "${root}/share/applications/brivox.desktop")
    if(NOT EXISTS "${desktop}")
        message(SEND_ERROR "missing: ${desktop}")
        return()
    endif()
    file(STRINGS "${desktop}" lines)
    list(GET lines 0 header)
    if(NOT header STREQUAL "[Desktop Entry]")
        message(SEND_ERROR "${desktop} does not start with [Desktop Entry]")
    endif()
    foreach(expectedLine "Type=Application" "Name=Brivox" "Exec=\"${executable}\"" "Icon=brivox" "Terminal=false")
        list(FIND lines "${expectedLine}" found)
        if(found EQUAL -1)
            message(SEND_ERROR "${desktop} has no line ${expectedLine}")
        endif()
    endforeach()
endfunction()

# A user install: HOME is the scratch home, the prefix its .local folder.
set(home "${SCRATCH_DIR}/home")
file(MAKE_DIRECTORY "${home}")
run_install(HOME "${home}" PREFIX "${home}/.local")
check_tree("${home}/.local" "${home}/.vst3" "${home}/.lv2" "${home}/.clap" "${home}/.local/bin/Brivox")

# Nothing lands anywhere else in the home folder.
file(GLOB homeEntries RELATIVE "${home}" LIST_DIRECTORIES true "${home}/*" "${home}/.*")
list(SORT homeEntries)
if(NOT homeEntries STREQUAL ".clap;.local;.lv2;.vst3")
    message(SEND_ERROR "unexpected entries in the home folder: ${homeEntries}")
endif()

# Installing again over a bundle that holds a file from an older version leaves only this version's files.
file(WRITE "${home}/.vst3/Brivox.vst3/Contents/Resources/stale.txt" "from an older version")
run_install(HOME "${home}" PREFIX "${home}/.local")
if(EXISTS "${home}/.vst3/Brivox.vst3/Contents/Resources/stale.txt")
    message(SEND_ERROR "a stale file survived the reinstall")
endif()
check_tree("${home}/.local" "${home}/.vst3" "${home}/.lv2" "${home}/.clap" "${home}/.local/bin/Brivox")

# A packaged system install: prefix /usr/local, staged under DESTDIR; the home folder is not touched.
set(stage "${SCRATCH_DIR}/stage")
set(otherHome "${SCRATCH_DIR}/other-home")
file(MAKE_DIRECTORY "${otherHome}")
run_install(HOME "${otherHome}" DESTDIR "${stage}" PREFIX "/usr/local")
check_tree("${stage}/usr/local" "${stage}/usr/local/lib/vst3" "${stage}/usr/local/lib/lv2" "${stage}/usr/local/lib/clap"
    "/usr/local/bin/Brivox")
file(GLOB otherHomeEntries "${otherHome}/*" "${otherHome}/.*")
if(otherHomeEntries)
    message(SEND_ERROR "a system install wrote into the home folder: ${otherHomeEntries}")
endif()

# Only our files are installed (the framework's own install rules stay out of it).
file(GLOB_RECURSE staged RELATIVE "${stage}/usr/local" "${stage}/usr/local/*")
foreach(path IN LISTS staged)
    if(NOT path MATCHES "^(lib/vst3/Brivox\\.vst3/|lib/lv2/Brivox\\.lv2/|lib/clap/Brivox\\.clap$|bin/Brivox$|bin/brivox-render$|share/applications/brivox\\.desktop$|share/icons/hicolor/[0-9]+x[0-9]+/apps/brivox\\.png$|share/metainfo/com\\.quenloft\\.brivox\\.metainfo\\.xml$|share/man/man1/(Brivox|brivox-render)\\.1\\.gz$|share/doc/brivox/(copyright|changelog\\.gz)$)")
        message(SEND_ERROR "unexpected installed file: ${path}")
    endif()
endforeach()

message(STATUS "install layout checked in ${SCRATCH_DIR}")

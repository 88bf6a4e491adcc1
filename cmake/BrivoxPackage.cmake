# The Debian package and the tarball, made by CPack from the system layout of the install rules
# (cmake/BrivoxInstall.cmake) with the prefix /usr. scripts/package.sh runs it after the build:
#   brivox_<version>_amd64.deb               apt install ./brivox_<version>_amd64.deb, apt remove brivox
#   brivox-<version>-linux-x86_64.tar.gz     one folder with the same tree under usr/ and an INSTALL text
# each with a <file>.sha256 beside it.

set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_PACKAGE_NAME "brivox")
set(CPACK_PACKAGE_VENDOR "Quenloft")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${BRIVOX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${BRIVOX_COMPANY_WEBSITE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "dice effect: random chains of twelve audio effects (VST3, LV2, CLAP)")
# The text a package manager shows under the summary: lines under 80 columns, paragraphs apart by an empty line.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Brivox is a free audio effect. A roll number from 1 to 9999 names one\n"
    "chain of twelve effects (filter, grit, chorus, echo, space, pulse, phaser,\n"
    "flange, ring modulator, auto pan, tape and stutter); the same roll number\n"
    "always gives the same chain, so a project only stores the roll number and\n"
    "four knobs.\n"
    "\n"
    "This package holds the VST3, LV2 and CLAP plug-ins for audio hosts,\n"
    "the standalone program Brivox, which opens a JACK or ALSA device of its\n"
    "own, and brivox-render, which runs an audio file through one roll from\n"
    "the command line.")

# The install rules decide where everything goes; DESTDIR staging keeps the paths they write into the desktop entry.
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_INSTALL_PREFIX "/usr")
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "amd64")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BRIVOX_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${BRIVOX_COMPANY_WEBSITE}")
# Dependencies come from the shared libraries the binaries link: scripts/package.sh runs dpkg-shlibdeps on the
# staged binaries and passes what it finds as CPACK_DEBIAN_PACKAGE_DEPENDS. CPack's own search stays off, as it
# would also write maintainer scripts that call ldconfig for the CLAP module, an ELF object one folder below
# /usr/lib but no library.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_COMPRESSION_TYPE "xz")

set(CPACK_ARCHIVE_FILE_NAME "brivox-${PROJECT_VERSION}-linux-x86_64")
set(CPACK_PACKAGE_FILE_NAME "brivox-${PROJECT_VERSION}-linux-x86_64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)

# Only the tarball gets the INSTALL text (for copying the plug-ins by hand); the package stays the install layout.
set(CPACK_BRIVOX_INSTALL_TEXT "${CMAKE_CURRENT_BINARY_DIR}/packaging/INSTALL")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_SOURCE_DIR}/cmake/BrivoxTarballExtras.cmake")

# This build's install rules, every component, staged at the root of the package's tree.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_CURRENT_BINARY_DIR};Brivox;ALL;/")

include(CPack)

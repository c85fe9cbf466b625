# The Debian package: `cmake --build build --target package` makes
# build/vocari_<version>_<arch>.deb with CPack's DEB generator, from what the
# install rules lay out under the prefix /usr, plus the two files Debian wants
# in every package, /usr/share/doc/vocari/copyright and changelog.gz (the
# package is native: its version has no Debian revision, so the changelog in
# cmake/debian/changelog is the one changelog and keeps that name).
#
# Build it from a Release tree (scripts/test's build/): CPack strips the
# programs, and a Release build is the one that should ship.
# scripts/check-package builds it and checks its fields, its files and what
# lintian says.

set(VOCARI_PACKAGE_MAINTAINER "Vocari developers <vocari@example.org>"
    CACHE STRING "The Maintainer field of the Debian package (name <address>)")

# The first line of the changelog names the version it describes; a package
# whose changelog speaks of another version is refused by lintian, so a new
# project(VERSION) needs a new entry first.
set(vocari_changelog "${CMAKE_CURRENT_LIST_DIR}/debian/changelog")
file(STRINGS "${vocari_changelog}" vocari_changelog_head LIMIT_COUNT 1)
if(NOT vocari_changelog_head MATCHES "^vocari \\(([^)]+)\\)")
  message(FATAL_ERROR "${vocari_changelog}: the first line is not 'vocari (VERSION) ...'")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "${vocari_changelog} begins with version ${CMAKE_MATCH_1}, but the project is "
                      "${PROJECT_VERSION}: add an entry for ${PROJECT_VERSION} at its head")
endif()

# Debian wants the changelog compressed at the highest level, without the
# name and time stamp gzip would otherwise store (so that a rebuild gives the
# same bytes).
find_program(VOCARI_GZIP gzip REQUIRED)
set(vocari_changelog_gz "${CMAKE_BINARY_DIR}/debian/changelog.gz")
add_custom_command(
  OUTPUT "${vocari_changelog_gz}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/debian"
  COMMAND ${VOCARI_GZIP} -9nc "${vocari_changelog}" > "${vocari_changelog_gz}"
  DEPENDS "${vocari_changelog}"
  COMMENT "Compressing the package's changelog"
  VERBATIM)
add_custom_target(vocari_package_changelog ALL DEPENDS "${vocari_changelog_gz}")

# Only the package carries them: an install by `cmake --install` into a
# prefix of the user's own leaves them out (the component is excluded from
# the default install), and CPack asks for it by name below.
install(FILES "${CMAKE_CURRENT_LIST_DIR}/debian/copyright" "${vocari_changelog_gz}"
        DESTINATION share/doc/vocari
        COMPONENT debian_doc
        EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vocari)
set(CPACK_PACKAGE_VENDOR "the Vocari developers")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${VOCARI_PACKAGE_MAINTAINER}")

# Staged under DESTDIR with the prefix /usr itself, so that what the install
# writes into files (the user unit's ExecStart) names /usr, not the staging
# folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_STRIP_FILES ON)

# One package of everything the install lays out (the rules that name no
# component) and the two files above.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified debian_doc)

set(CPACK_DEBIAN_PACKAGE_NAME vocari)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VOCARI_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# `vocari-dict build` compresses the pages it writes with arj.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS arj)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer and command-line tool for Palm .pdb dictionaries")
# The long part of the Description; CPack puts the synopsis above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Vocari reads dictionaries kept in an old handheld format: Palm database
files (.pdb, creator VOCA) whose pages are ARJ-compressed entries.

The package holds two programs:
 * vocari, a Qt window where you type a word and read its article from
   the dictionaries copied into /usr/lib/vocari;
 * vocari-dict, which looks words up and searches them from a terminal,
   verifies a dictionary, exports it to TSV, StarDict and dictd, builds
   new dictionaries from those formats and serves them to DICT clients
   (RFC 2229).

A systemd user unit runs that server on the dictionaries of /usr/lib/vocari.")

include(CPack)

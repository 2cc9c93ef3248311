# A Debian package of the installed files: `cpack -G DEB` in the build folder, after a build.
# .ci/install-check.sh requires lintian to find no error in it.
#
# The package's version is the first entry of packaging/changelog: the project's version and
# a Debian revision (1.0.0-1). A new version needs a new entry there first.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^tarnwel \\(([^-)]+)-([0-9]+)\\) ")
  message(FATAL_ERROR "packaging/changelog: the first line is not 'tarnwel (VERSION-REVISION) "
                      "...': ${changelog_top}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog: its first entry is version ${CMAKE_MATCH_1}, the "
                      "project is ${PROJECT_VERSION}: add an entry for ${PROJECT_VERSION}")
endif()
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CMAKE_MATCH_2})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "orbit of a star in the meridional plane of the Galaxy")
set(CPACK_PACKAGE_DESCRIPTION
    "tarnwel integrates the orbit of one star in the meridional plane (r, z)
of a fixed Miyamoto-Nagai model of the Galaxy with a leapfrog scheme in
x87 80-bit extended precision. It reads the initial position and
velocity, the time step, the number of steps and the sampling interval
from tarnwel.in and writes the sampled states as a fixed-width table to
tarnwel.out; the same input gives the same table, byte for byte, on
every build.

tarnwel-plot, when built, draws such a table with PLplot: the orbit,
r(t) and z(t), and the relative energy error of the leapfrog.")
# A placeholder: the project has no maintainer address. (.invalid is reserved for names
# that cannot exist.)
set(CPACK_PACKAGE_CONTACT "tarnwel developers <maintainer@tarnwel.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The packaged programs are stripped, whatever the build type. A build with debug
# information (Debug, RelWithDebInfo) keeps it in the build folder and in a plain
# `cmake --install`. (CPack's tarnwel-dbgsym package, CPACK_DEBIAN_DEBUGINFO_PACKAGE, is not
# used: CMake 3.25 writes its md5sums with the staging folder's absolute paths, which
# lintian rejects.)
set(CPACK_STRIP_FILES ON)
include(CPack)

# Debian packages of the installed files, one per part that was built: `cpack -G DEB` in the
# build folder, after a build, makes tarnwel (the command), tarnwel-plot (which recommends
# plplot-driver-cairo for PNG and PDF) and python3-tarnwel (the module). .ci/install-check.sh
# requires lintian to find no error or warning in any of them, and two builds to give the
# same bytes.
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

set(CPACK_DEB_COMPONENT_INSTALL ON)
# One package per part, each a group of two components: the part's files (those a plain
# install writes too) and <part>_debian, the files only a package has (cmake/install.cmake).
# The group has the part's name, so CPACK_DEBIAN_<PART>_* below name and describe it. The
# component `licence` is in none: the copyright file holds the licence there.
foreach(part IN ITEMS tarnwel plot python)
  string(TOUPPER ${part} upper)
  set(CPACK_COMPONENT_${upper}_GROUP ${part})
  set(CPACK_COMPONENT_${upper}_DEBIAN_GROUP ${part})
endforeach()
set(CPACK_COMPONENTS_ALL tarnwel tarnwel_debian)
# The packages of the parts that were built, decided when cpack runs: a preset that builds
# tarnwel alone makes the package tarnwel alone.
set(package_parts "set(CPACK_COMPONENTS_ALL tarnwel tarnwel_debian)\n")
set(CPACK_DEBIAN_TARNWEL_PACKAGE_NAME tarnwel)
# Each package's description begins with its own synopsis. CPack would put the one summary
# before each, unless that summary is its default, which it then leaves out.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_DEBIAN_TARNWEL_DESCRIPTION "orbit of a star in the meridional plane of the Galaxy
tarnwel integrates the orbit of one star in the meridional plane (r, z)
of a fixed Miyamoto-Nagai model of the Galaxy with a leapfrog scheme in
x87 80-bit extended precision. It reads the initial position and
velocity, the time step, the number of steps and the sampling interval
from tarnwel.in and writes the sampled states as a fixed-width table to
tarnwel.out; the same input gives the same table, byte for byte, on
every build.")
if(TARNWEL_PLOT)
  list(APPEND CPACK_COMPONENTS_ALL plot plot_debian)
  string(APPEND package_parts "if(EXISTS \"$<TARGET_FILE:tarnwel-plot>\")\n"
         "  list(APPEND CPACK_COMPONENTS_ALL plot plot_debian)\nendif()\n")
  set(CPACK_DEBIAN_PLOT_PACKAGE_NAME tarnwel-plot)
  set(CPACK_DEBIAN_PLOT_PACKAGE_RECOMMENDS "plplot-driver-cairo, tarnwel")
  set(CPACK_DEBIAN_PLOT_DESCRIPTION "pictures and figures of tarnwel's orbit tables
tarnwel-plot draws a table of tarnwel with PLplot: the orbit, r(t) and
z(t), and the relative energy error of the leapfrog, and gives the
orbit's figures (pericentre, apocentre, zmax, periods, energy).
PNG and PDF output need plplot-driver-cairo.")
endif()
if(TARNWEL_PYTHON)
  list(APPEND CPACK_COMPONENTS_ALL python python_debian)
  string(APPEND package_parts "if(EXISTS \"$<TARGET_FILE:tarnwel_python>\")\n"
         "  list(APPEND CPACK_COMPONENTS_ALL python python_debian)\nendif()\n")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-tarnwel)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  math(EXPR python_next "${Python3_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}), python3 (<< ${Python3_VERSION_MAJOR}.${python_next}), python3-numpy")
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION "orbit of a star in the Galaxy, from Python
The module tarnwel runs the orbit integration of the tarnwel program
from Python: the same rows, to the last bit, as numpy arrays (also as
numpy.longdouble), the table's bytes, and many orbits on all cores.")
endif()
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/package_parts.cmake CONTENT "${package_parts}")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/package_parts.cmake)
include(CPack)

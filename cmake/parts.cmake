# The optional parts of the build and what each needs from the machine:
#   TARNWEL_TESTS  the tests            GoogleTest        (Debian: libgtest-dev)
#   TARNWEL_BENCH  the benchmarks       Google Benchmark  (libbenchmark-dev)
#   TARNWEL_PLOT   tarnwel-plot         PLplot            (libplplot-dev, through pkg-config)
#   and the tests of tarnwel-plot       expat             (libexpat1-dev)
#   TARNWEL_PYTHON the module `tarnwel`  python3, pybind11, numpy (python3-dev pybind11-dev
#                                        python3-numpy), and for its tests pytest
#                                        (python3-pytest)
# Each part is AUTO (the default), ON or OFF. AUTO builds the part when what it needs is
# found and otherwise skips it with one configure line naming the package to install, so a
# machine with only a compiler and CMake builds and runs tarnwel. ON makes a missing
# dependency an error. After this file each of the four is a plain ON or OFF (a normal
# variable over the cache entry), and TARNWEL_PLOT_TESTS says whether the plot's tests are
# built, TARNWEL_PYTHON_TESTS those of the module.

foreach(part IN ITEMS TESTS BENCH PLOT PYTHON)
  set(TARNWEL_${part} AUTO CACHE STRING
      "Build this part: AUTO (when what it needs is found), ON (required) or OFF")
  set_property(CACHE TARNWEL_${part} PROPERTY STRINGS AUTO ON OFF)
endforeach()
set_property(CACHE TARNWEL_TESTS PROPERTY HELPSTRING
             "Build the tests (GoogleTest): AUTO, ON or OFF")
set_property(CACHE TARNWEL_BENCH PROPERTY HELPSTRING
             "Build the benchmarks (Google Benchmark): AUTO, ON or OFF")
set_property(CACHE TARNWEL_PLOT PROPERTY HELPSTRING
             "Build tarnwel-plot (PLplot): AUTO, ON or OFF")
set_property(CACHE TARNWEL_PYTHON PROPERTY HELPSTRING
             "Build the Python module (python3, pybind11, numpy): AUTO, ON or OFF")

# tarnwel_decide(VAR OPTION PART FOUND MISSING PACKAGES): sets VAR to ON when the variable
# FOUND is true; else to OFF with one line when VAR is AUTO, and otherwise (ON, or any other
# true value) stops the configuration. OPTION is the cache entry a user would change.
function(tarnwel_decide var option part found missing packages)
  if(${found})
    set(${var} ON PARENT_SCOPE)
  elseif(${var} STREQUAL "AUTO")
    message(STATUS "Skipping ${part}: ${missing} not found "
                   "(Debian: apt-get install ${packages})")
    set(${var} OFF PARENT_SCOPE)
  else()
    message(FATAL_ERROR "Cannot build ${part}: ${missing} not found. Install it (Debian: "
                        "apt-get install ${packages}) or configure with -D${option}=AUTO or OFF")
  endif()
endfunction()

if(TARNWEL_TESTS)
  find_package(GTest QUIET)
  tarnwel_decide(TARNWEL_TESTS TARNWEL_TESTS "the tests" GTest_FOUND "GoogleTest" libgtest-dev)
endif()

if(TARNWEL_BENCH)
  find_package(benchmark CONFIG QUIET)
  tarnwel_decide(TARNWEL_BENCH TARNWEL_BENCH "the benchmarks" benchmark_FOUND
                 "Google Benchmark" libbenchmark-dev)
endif()

# PLplot through its pkg-config file. plplot-driver-cairo is needed at run time for PNG only.
if(TARNWEL_PLOT)
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(PLPLOT QUIET IMPORTED_TARGET plplot)
    tarnwel_decide(TARNWEL_PLOT TARNWEL_PLOT "tarnwel-plot" PLPLOT_FOUND "PLplot"
                   "libplplot-dev plplot-driver-cairo")
  else()
    tarnwel_decide(TARNWEL_PLOT TARNWEL_PLOT "tarnwel-plot" PKG_CONFIG_FOUND
                   "pkg-config (to find PLplot)" "pkg-config libplplot-dev plplot-driver-cairo")
  endif()
endif()

# The plot's tests read its SVG with expat; they are part of the tests, so they are required
# when the tests are (the cache entry still holds what was asked for).
set(TARNWEL_PLOT_TESTS OFF)
if(TARNWEL_TESTS AND TARNWEL_PLOT)
  find_package(EXPAT QUIET)
  set(TARNWEL_PLOT_TESTS $CACHE{TARNWEL_TESTS})
  tarnwel_decide(TARNWEL_PLOT_TESTS TARNWEL_TESTS "the tests of tarnwel-plot" EXPAT_FOUND
                 "expat" libexpat1-dev)
endif()

# The Python module, for Debian's python3 (/usr/bin/python3, where python3-numpy and
# python3-pybind11 are) unless -DPython3_EXECUTABLE names another. An instrumented build or a
# cross build cannot be loaded by the machine's python3: there the module is left out.
set(TARNWEL_PYTHON_TESTS OFF)
if(TARNWEL_PYTHON AND (TARNWEL_SANITIZE OR TARNWEL_TSAN OR TARNWEL_FUZZ OR CMAKE_CROSSCOMPILING))
  message(STATUS "Skipping the Python module: python3 cannot load a sanitized or cross build")
  set(TARNWEL_PYTHON OFF)
endif()
if(TARNWEL_PYTHON)
  if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
    set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The python3 of the module")
  endif()
  find_package(Python3 QUIET COMPONENTS Interpreter Development.Module NumPy)
  set(PYBIND11_FINDPYTHON ON)
  find_package(pybind11 2.6 CONFIG QUIET)
  set(TARNWEL_PYTHON_FOUND OFF)
  if(Python3_FOUND AND pybind11_FOUND)
    set(TARNWEL_PYTHON_FOUND ON)
  endif()
  tarnwel_decide(TARNWEL_PYTHON TARNWEL_PYTHON "the Python module" TARNWEL_PYTHON_FOUND
                 "python3 with its headers, pybind11 or numpy"
                 "python3-dev pybind11-dev python3-pybind11 python3-numpy")
endif()
if(TARNWEL_TESTS AND TARNWEL_PYTHON)
  execute_process(COMMAND ${Python3_EXECUTABLE} -c "import pytest"
                  RESULT_VARIABLE pytest_status OUTPUT_QUIET ERROR_QUIET)
  set(TARNWEL_PYTEST_FOUND OFF)
  if(pytest_status EQUAL 0)
    set(TARNWEL_PYTEST_FOUND ON)
  endif()
  set(TARNWEL_PYTHON_TESTS $CACHE{TARNWEL_TESTS})
  tarnwel_decide(TARNWEL_PYTHON_TESTS TARNWEL_TESTS "the tests of the Python module"
                 TARNWEL_PYTEST_FOUND "pytest for ${Python3_EXECUTABLE}" python3-pytest)
endif()

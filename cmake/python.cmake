# The Python module `tarnwel` (TARNWEL_PYTHON, decided in parts.cmake): the compiled part
# _tarnwel (python/src) over the core, and the package python/tarnwel around it. The build
# tree's python/ folder is a complete package folder: PYTHONPATH=build/python finds it.
#
# The module links the layers' own libraries, which are position-independent, and the
# figures of tarnwel-plot (plot/, x86-64 only) when they are there: Orbit.figures().

set(TARNWEL_PYTHON_PACKAGE ${CMAKE_BINARY_DIR}/python/tarnwel)
pybind11_add_module(tarnwel_python MODULE NO_EXTRAS python/src/module.cpp
                    python/src/orbit_runs.cpp)
target_link_libraries(tarnwel_python PRIVATE tarnwel_platform tarnwel_core)
if(TARGET tarnwel_figures)
  target_link_libraries(tarnwel_python PRIVATE tarnwel_figures)
  target_compile_definitions(tarnwel_python PRIVATE TARNWEL_PYTHON_FIGURES)
endif()
target_include_directories(tarnwel_python PRIVATE python/src)
target_compile_definitions(tarnwel_python PRIVATE TARNWEL_PYTHON_VERSION="${PROJECT_VERSION}")
set_target_properties(tarnwel_python PROPERTIES OUTPUT_NAME _tarnwel
                      LIBRARY_OUTPUT_DIRECTORY ${TARNWEL_PYTHON_PACKAGE})

# The pure-Python part, copied beside the compiled one.
set(TARNWEL_PYTHON_FILES __init__.py _tarnwel.pyi py.typed)
set(copied)
foreach(file IN LISTS TARNWEL_PYTHON_FILES)
  add_custom_command(OUTPUT ${TARNWEL_PYTHON_PACKAGE}/${file}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/python/tarnwel/${file}
            ${TARNWEL_PYTHON_PACKAGE}/${file}
    DEPENDS ${CMAKE_SOURCE_DIR}/python/tarnwel/${file}
    VERBATIM)
  list(APPEND copied ${TARNWEL_PYTHON_PACKAGE}/${file})
endforeach()
add_custom_target(tarnwel_python_files DEPENDS ${copied})
add_dependencies(tarnwel_python tarnwel_python_files)

# Installed into the folder the prefix's python3 searches (see install.cmake), chosen when
# the install runs, since `cmake --install --prefix` may name another prefix.
install(TARGETS tarnwel_python LIBRARY DESTINATION "\${tarnwel_python_dir}/tarnwel"
        COMPONENT python OPTIONAL)
install(FILES ${copied} DESTINATION "\${tarnwel_python_dir}/tarnwel" COMPONENT python OPTIONAL)
# Then, if that python3 does not search the folder (a prefix such as /opt/x), the one line
# that makes it: the folder on PYTHONPATH.
install(CODE "
  set(folder \"\${CMAKE_INSTALL_PREFIX}/\${tarnwel_python_dir}\")
  cmake_path(NORMAL_PATH folder)
  execute_process(COMMAND \"\${tarnwel_python_for}\" -c
                    \"import os, sys; print(any(os.path.realpath(p) == os.path.realpath(sys.argv[1]) for p in sys.path if p))\"
                    \"\${folder}\"
                  OUTPUT_VARIABLE searched OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT searched STREQUAL \"True\")
    message(NOTICE \"The Python module is in \${folder}, which \${tarnwel_python_for} does not search; to import it:\\n  export PYTHONPATH=\${folder}\")
  endif()
" COMPONENT python)

# The module's tests: pytest in a fresh python3 that finds the package of the build tree,
# one test per file of tests/python. Nothing is written into the source tree.
if(TARNWEL_PYTHON_TESTS)
  file(GLOB tarnwel_python_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/python/test_*.py)
  foreach(test_file IN LISTS tarnwel_python_tests)
    get_filename_component(test_name ${test_file} NAME_WE)
    add_test(NAME python_${test_name}
             COMMAND ${Python3_EXECUTABLE} -m pytest -q -p no:cacheprovider ${test_file})
    # pytest ends with 5 when a file skips all its tests (what it needs is not built).
    set_tests_properties(python_${test_name} PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 5 ENVIRONMENT
      "PYTHONPATH=${CMAKE_BINARY_DIR}/python;PYTHONDONTWRITEBYTECODE=1;TARNWEL_BINARY=$<TARGET_FILE:tarnwel>;TARNWEL_SOURCE_DIR=${CMAKE_SOURCE_DIR};TARNWEL_BUILD_DIR=${CMAKE_BINARY_DIR};TARNWEL_CMAKE=${CMAKE_COMMAND};TARNWEL_PLOT_BINARY=$<$<TARGET_EXISTS:tarnwel-plot>:$<TARGET_FILE:tarnwel-plot>>")
  endforeach()
endif()

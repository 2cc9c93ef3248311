# What `cmake --install` installs: the programs that were built, each with its manual page
# and its bash completion; the example input; the README, the guide and the design page
# (share/doc/tarnwel, README.md and docs/ as in the sources, so that their links between
# them hold); the licence. Nothing else.
# A preset that builds only some targets (the example, the matrix, the fuzz targets) leaves
# the other programs unbuilt, and the install then leaves them out with their pages.
#
# The files only a Debian package has (its copyright file, changelog.Debian.gz, lintian's
# overrides) are in components of their own, <component>_debian, which a plain install
# leaves out (EXCLUDE_FROM_ALL) and cpack puts in the package of <component>
# (cmake/package.cmake); the licence as LICENSE is in the component `licence`, which is in no
# package (the copyright file holds it there).
#
# Manual pages and the changelog are installed compressed with `gzip -9n`, as Debian wants
# them (gzip is on every Debian system; without it they are installed as they are).
include(GNUInstallDirs)
find_program(TARNWEL_GZIP gzip)
mark_as_advanced(TARNWEL_GZIP)

# Before anything is installed: the folders this install is going to create, so that
# uninstall (cmake/uninstall.cmake) can remove them again once they are empty, and never one
# that was there before. They are the install folders below and the parents of theirs that do
# not exist yet, written to install_folders.txt beside install_manifest.txt; a folder a
# previous install of this build folder created stays listed while it exists.
set(TARNWEL_INSTALL_FOLDERS ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1
    ${CMAKE_INSTALL_DATADIR}/bash-completion/completions ${CMAKE_INSTALL_DOCDIR}/examples
    ${CMAKE_INSTALL_DOCDIR}/docs)
# The Python package goes where the prefix's python3 looks, decided when the install runs:
# lib/python3/dist-packages under /usr, the user's site-packages under ~/.local, the
# site-packages of a virtual environment's python3 (of the module's Python version) when the
# prefix is one, and lib/python3.X/dist-packages under /usr/local and any other prefix. After
# the install, python.cmake prints the one PYTHONPATH line to use when the python3 the module
# is for does not search that folder.
if(TARNWEL_PYTHON)
  set(python_version python${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR})
  # The user's base (~/.local) is asked for when the install runs, under the HOME it runs
  # with, not the one the build was configured with.
  install(CODE "
    set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
    cmake_path(NORMAL_PATH prefix)
    execute_process(COMMAND \"${Python3_EXECUTABLE}\" -c \"import site; print(site.getuserbase())\"
                    OUTPUT_VARIABLE user_base OUTPUT_STRIP_TRAILING_WHITESPACE)
    cmake_path(NORMAL_PATH user_base)
    set(tarnwel_python_for \"${Python3_EXECUTABLE}\")
    set(venv_site)
    if(EXISTS \"\${prefix}/pyvenv.cfg\" AND EXISTS \"\${prefix}/bin/python3\")
      execute_process(COMMAND \"\${prefix}/bin/python3\" -c
                        \"import sys, sysconfig; print('python%d.%d' % sys.version_info[:2]); print(sysconfig.get_path('purelib'))\"
                      OUTPUT_VARIABLE venv OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
      if(NOT failed)
        string(REPLACE \"\\n\" \";\" venv \"\${venv}\")
        list(GET venv 0 venv_version)
        list(GET venv 1 venv_site)
        cmake_path(NORMAL_PATH venv_site)
        cmake_path(IS_PREFIX prefix \"\${venv_site}\" NORMALIZE under_prefix)
        if(NOT venv_version STREQUAL \"${python_version}\" OR NOT under_prefix)
          set(venv_site)
        endif()
      endif()
    endif()
    if(prefix STREQUAL \"/usr\")
      set(tarnwel_python_dir lib/python3/dist-packages)
    elseif(prefix STREQUAL \"\${user_base}\")
      set(tarnwel_python_dir lib/${python_version}/site-packages)
    elseif(venv_site)
      cmake_path(RELATIVE_PATH venv_site BASE_DIRECTORY \"\${prefix}\" OUTPUT_VARIABLE tarnwel_python_dir)
      set(tarnwel_python_for \"\${prefix}/bin/python3\")
    else()
      set(tarnwel_python_dir lib/${python_version}/dist-packages)
    endif()
  " ALL_COMPONENTS)
  list(APPEND TARNWEL_INSTALL_FOLDERS "\${tarnwel_python_dir}/tarnwel")
endif()
install(CODE "
  set(record \"${CMAKE_BINARY_DIR}/install_folders.txt\")
  set(created)
  if(EXISTS \"\${record}\")
    file(STRINGS \"\${record}\" earlier)
    foreach(folder IN LISTS earlier)
      if(IS_DIRECTORY \"\$ENV{DESTDIR}\${folder}\")
        list(APPEND created \"\${folder}\")
      endif()
    endforeach()
  endif()
  foreach(folder IN ITEMS ${TARNWEL_INSTALL_FOLDERS})
    if(NOT IS_ABSOLUTE \"\${folder}\")
      set(folder \"\${CMAKE_INSTALL_PREFIX}/\${folder}\")
    endif()
    cmake_path(NORMAL_PATH folder)
    # From the folder up to the first one that exists.
    while(NOT EXISTS \"\$ENV{DESTDIR}\${folder}\" AND NOT folder STREQUAL \"/\")
      list(APPEND created \"\${folder}\")
      cmake_path(GET folder PARENT_PATH folder)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES created)
  list(JOIN created \"\\n\" text)
  file(WRITE \"\${record}\" \"\${text}\")
")

# tarnwel_install_program(TARGET COMPONENT): installs the program TARGET, man/TARGET.1 and
# completions/TARGET when TARGET has been built, as part of the package COMPONENT. The page and the completion are copied into
# the build folder as part of building TARGET, so they exist exactly when the program does.
function(tarnwel_install_program target component)
  set(page ${CMAKE_SOURCE_DIR}/man/${target}.1)
  set(completion ${CMAKE_SOURCE_DIR}/completions/${target})
  set(out ${CMAKE_BINARY_DIR}/installed)
  if(TARNWEL_GZIP)
    set(built_page ${out}/${target}.1.gz)
    set(compress COMMAND ${TARNWEL_GZIP} -9nf ${out}/${target}.1)
  else()
    set(built_page ${out}/${target}.1)
    set(compress)
  endif()
  add_custom_command(OUTPUT ${built_page} ${out}/completions/${target}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}/completions
    COMMAND ${CMAKE_COMMAND} -E copy ${page} ${out}/${target}.1
    ${compress}
    COMMAND ${CMAKE_COMMAND} -E copy ${completion} ${out}/completions/${target}
    DEPENDS ${page} ${completion}
    COMMENT "Manual page and completion of ${target}"
    VERBATIM)
  add_custom_target(${target}-extras DEPENDS ${built_page} ${out}/completions/${target})
  add_dependencies(${target} ${target}-extras)

  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component}
          OPTIONAL)
  install(FILES ${built_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component}
          OPTIONAL)
  install(FILES ${out}/completions/${target}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          COMPONENT ${component} OPTIONAL)
endfunction()

install(FILES examples/tarnwel.in DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT tarnwel)
# The docs, for the user of an install or a package as for a reader of the sources.
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT tarnwel)
install(FILES docs/guide.md docs/design.md docs/example-orbit.png
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT tarnwel)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT licence)

# The copyright file and the changelog, in Debian's formats, in the documentation folder of
# each package, and the package's lintian overrides: tarnwel's always, tarnwel-plot's and
# python3-tarnwel's when their program or module is built (copied into the build folder as
# part of building it, as the manual pages are); in a function so that its names stay local.
# They are in the packages only: their components (<component>_debian) are excluded from a
# plain `cmake --install`, which installs them with `--component <component>_debian` alone.
function(tarnwel_install_documents)
  set(packages tarnwel:tarnwel)
  if(TARNWEL_PLOT)
    list(APPEND packages plot:tarnwel-plot:tarnwel-plot)
  endif()
  if(TARNWEL_PYTHON)
    list(APPEND packages python:python3-tarnwel:tarnwel_python)
  endif()
  # The licence, as the machine-readable copyright file Debian reads
  # (/usr/share/doc/tarnwel/copyright): the header of packaging/copyright.in and the text of
  # LICENSE below it, each line indented by one blank and an empty line written " .".
  file(READ ${CMAKE_SOURCE_DIR}/LICENSE licence)
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" copyright_line "${licence}")
  set(TARNWEL_COPYRIGHT "${CMAKE_MATCH_1}")
  string(FIND "${licence}" "Permission is hereby" start)
  string(SUBSTRING "${licence}" ${start} -1 text)
  string(STRIP "${text}" text)
  string(REPLACE "\n\n" "\n.\n" text "${text}")
  string(REPLACE "\n" "\n " text "${text}")
  set(TARNWEL_LICENCE_TEXT " ${text}")
  configure_file(packaging/copyright.in ${CMAKE_BINARY_DIR}/installed/copyright @ONLY)
  set(documents ${CMAKE_BINARY_DIR}/installed/copyright)

  # The changelog in Debian's format (packaging/changelog), compressed now, at configure time,
  # so that it is there after any preset; an edit configures again.
  set(changelog ${CMAKE_SOURCE_DIR}/packaging/changelog)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
  if(TARNWEL_GZIP)
    execute_process(COMMAND ${TARNWEL_GZIP} -9nc ${changelog}
                    OUTPUT_FILE ${CMAKE_BINARY_DIR}/installed/changelog.Debian.gz
                    RESULT_VARIABLE gzip_status)
    if(NOT gzip_status EQUAL 0)
      message(FATAL_ERROR "cannot compress ${changelog}: gzip ended with ${gzip_status}")
    endif()
    list(APPEND documents ${CMAKE_BINARY_DIR}/installed/changelog.Debian.gz)
  else()
    configure_file(${changelog} ${CMAKE_BINARY_DIR}/installed/changelog.Debian COPYONLY)
    list(APPEND documents ${CMAKE_BINARY_DIR}/installed/changelog.Debian)
  endif()
  foreach(package IN LISTS packages)
    string(REPLACE ":" ";" package "${package}")
    list(GET package 0 component)
    list(GET package 1 name)
    # The packages are not uploaded to Debian, so their first entry closes no bug of it.
    file(WRITE ${CMAKE_BINARY_DIR}/installed/lintian/${name}
         "# Not uploaded to Debian: no ITP bug to close.\n"
         "${name}: initial-upload-closes-no-bugs\n")
    list(LENGTH package parts)
    if(parts EQUAL 2)  # tarnwel's own
      install(FILES ${CMAKE_BINARY_DIR}/installed/lintian/${name}
              DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
              COMPONENT ${component}_debian EXCLUDE_FROM_ALL)
      install(FILES ${documents} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${name}
              COMPONENT ${component}_debian EXCLUDE_FROM_ALL)
      continue()
    endif()
    # The other packages' files are copied when their target is built, so that an install
    # after a build of tarnwel alone (the example) holds tarnwel's files only.
    list(GET package 2 target)
    set(copies)
    foreach(document IN LISTS documents)
      get_filename_component(base ${document} NAME)
      list(APPEND copies ${CMAKE_BINARY_DIR}/installed/${name}/${base})
    endforeach()
    set(override ${CMAKE_BINARY_DIR}/installed/${name}/lintian/${name})
    add_custom_command(OUTPUT ${copies} ${override}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/installed/${name}/lintian
      COMMAND ${CMAKE_COMMAND} -E copy ${documents} ${CMAKE_BINARY_DIR}/installed/${name}/
      COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/installed/lintian/${name}
              ${CMAKE_BINARY_DIR}/installed/${name}/lintian/
      DEPENDS ${documents} ${CMAKE_BINARY_DIR}/installed/lintian/${name} VERBATIM)
    add_custom_target(${target}-documents DEPENDS ${copies} ${override})
    add_dependencies(${target} ${target}-documents)
    install(FILES ${copies} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${name}
            COMPONENT ${component}_debian OPTIONAL EXCLUDE_FROM_ALL)
    install(FILES ${override} DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
            COMPONENT ${component}_debian OPTIONAL EXCLUDE_FROM_ALL)
  endforeach()
endfunction()

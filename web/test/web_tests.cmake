# The browser page's tests, label web: the site built with Debian's emscripten as a project
# of its own in <build>/web (the web preset's configuration), the core's tests on
# WebAssembly there under node, and the page in Chromium through puppeteer-core, held to
# this build's tarnwel. Registered when emscripten, node, Chromium and puppeteer-core (npm ci
# --prefix web/test) are found; skipped with one line otherwise. They compare with the x87
# build: not in the software-real or sanitizer builds.
if(TARNWEL_SOFT_EXTENDED OR TARNWEL_SANITIZE OR TARNWEL_TSAN OR TARNWEL_FUZZ OR NOT TARNWEL_X87)
  message(STATUS "Skipping the web tests: they compare with the x87 build (the test preset)")
  return()
endif()
set(TARNWEL_EMSCRIPTEN_TOOLCHAIN /usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
    CACHE FILEPATH "emscripten's CMake toolchain file, for the browser page")
find_program(TARNWEL_NODE node)
find_program(TARNWEL_CHROMIUM NAMES chromium chromium-browser)
set(web_missing)
if(NOT EXISTS ${TARNWEL_EMSCRIPTEN_TOOLCHAIN})
  list(APPEND web_missing "emscripten")
endif()
if(NOT TARNWEL_NODE)
  list(APPEND web_missing "node")
endif()
if(NOT TARNWEL_CHROMIUM)
  list(APPEND web_missing "chromium")
endif()
if(NOT EXISTS ${CMAKE_SOURCE_DIR}/web/test/node_modules/puppeteer-core/package.json)
  list(APPEND web_missing "puppeteer-core (npm ci --prefix web/test)")
endif()
if(web_missing)
  list(JOIN web_missing ", " web_missing)
  message(STATUS "Skipping the web tests: ${web_missing} not found (Debian: apt-get install "
                 "emscripten chromium googletest; then npm ci --prefix web/test)")
  return()
endif()

include(ExternalProject)
set(web_env ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
ExternalProject_Add(web_site
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/web
  CONFIGURE_COMMAND ${web_env} ${CMAKE_COMMAND} -S <SOURCE_DIR> -B <BINARY_DIR>
                    -G ${CMAKE_GENERATOR} --toolchain ${TARNWEL_EMSCRIPTEN_TOOLCHAIN}
                    -DCMAKE_BUILD_TYPE=Release -DTARNWEL_WERROR=ON
                    -DCMAKE_CROSSCOMPILING_EMULATOR=${TARNWEL_NODE}
  BUILD_COMMAND ${web_env} ${CMAKE_COMMAND} --build <BINARY_DIR>
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD ON)

add_test(NAME web_core COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${CMAKE_BINARY_DIR}/web
                               --output-on-failure)
set_tests_properties(web_core PROPERTIES LABELS web TIMEOUT 600)
foreach(suite IN ITEMS typed files stop busy link pictures)
  add_test(NAME web_${suite}
           COMMAND ${TARNWEL_NODE} ${CMAKE_SOURCE_DIR}/web/test/page_test.js ${suite}
                   --site ${CMAKE_BINARY_DIR}/web/site --tarnwel $<TARGET_FILE:tarnwel>
                   --chromium ${TARNWEL_CHROMIUM} --shots ${CMAKE_BINARY_DIR}/web-shots)
  set_tests_properties(web_${suite} PROPERTIES LABELS web TIMEOUT 600)
endforeach()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/web-shots)

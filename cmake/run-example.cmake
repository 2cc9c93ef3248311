# The example run: `cmake -DTARNWEL=PROGRAM -DSOURCE=DIR -DRUN=DIR -P run-example.cmake`
# (the target run-example, and so `cmake --workflow --preset example`). Runs tarnwel on
# examples/tarnwel.in in the empty folder RUN, its console (the banner and one line per
# step, thousands of lines) into RUN/console.txt, and shows what a new user wants to see:
# where the files are, and the table.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${RUN}")
file(MAKE_DIRECTORY "${RUN}")
file(COPY "${SOURCE}/examples/tarnwel.in" DESTINATION "${RUN}")
execute_process(COMMAND "${TARNWEL}" WORKING_DIRECTORY "${RUN}"
                OUTPUT_FILE "${RUN}/console.txt" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "tarnwel ended with status ${status} (its console: ${RUN}/console.txt)")
endif()

# The run folder as the user, at the top of the sources, names it.
set(shown "${RUN}")
cmake_path(IS_PREFIX SOURCE "${RUN}" NORMALIZE inside)
if(inside)
  file(RELATIVE_PATH shown "${SOURCE}" "${RUN}")
endif()
file(READ "${RUN}/tarnwel.in" record)
string(REGEX REPLACE "[ \t\r\n]+" " " record "${record}")
string(STRIP "${record}" record)
string(REPLACE " " ";" values "${record}")
file(STRINGS "${RUN}/console.txt" console_lines)
list(LENGTH console_lines console_count)
file(STRINGS "${RUN}/tarnwel.out" rows)
list(LENGTH rows row_count)

function(say)
  string(JOIN "" text ${ARGN})
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${text}")
endfunction()
say("tarnwel ran on examples/tarnwel.in (r z vr vz eps N S = ${record}) in ${shown}/:")
say("  console.txt  what it printed: the banner and a line for each step (${console_count} "
    "lines)")
# The steps done of the first three rows and the last (0, S - 1, 2S - 1, ...).
set(at)
foreach(k IN ITEMS 0 1 2 -1)
  list(GET rows ${k} row)
  string(REGEX MATCH "[0-9]+" i "${row}")
  list(APPEND at ${i})
endforeach()
list(GET at 0 i0)
list(GET at 1 i1)
list(GET at 2 i2)
list(GET at 3 last)
say("  tarnwel.out  the table: ${row_count} rows, at i = ${i0}, ${i1}, ${i2}, ..., ${last} "
    "(steps done), CR LF line ends")
say("---- ${shown}/tarnwel.out: columns i t r z vr vz ar az (the file has no header) ----")
execute_process(COMMAND "${CMAKE_COMMAND}" -E cat "${RUN}/tarnwel.out")
say("---- what the columns mean: README.md, \"The input and the table\" ----")

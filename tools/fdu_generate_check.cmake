# fdu-generate's command line: help is printed and writes nothing; an unknown option or a missing
# or extra argument is refused with exit code 2 and writes nothing; a good line writes the document.
# Run by ctest with GEN and OUT set.
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})

# Each case: expected exit code | arguments separated by blanks (none when empty).
set(cases
    "0|-h"
    "0|--help"
    "0|doc.fdu --help"
    "2|"
    "2|--bogus"
    "2|-x doc.fdu"
    "2|doc.fdu small extra"
    "2|doc.fdu tiny")
foreach(c ${cases})
  string(FIND "${c}" "|" bar)
  string(SUBSTRING "${c}" 0 ${bar} want)
  math(EXPR from "${bar} + 1")
  string(SUBSTRING "${c}" ${from} -1 line)
  separate_arguments(parts UNIX_COMMAND "${line}")
  execute_process(COMMAND ${GEN} ${parts} WORKING_DIRECTORY ${OUT}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL want)
    message(FATAL_ERROR "fdu-generate ${parts}: exit ${rc}, not ${want}")
  endif()
  if(want EQUAL 0 AND NOT out MATCHES "usage: fdu-generate")
    message(FATAL_ERROR "fdu-generate ${parts} printed no usage: ${out}")
  endif()
  if(want EQUAL 2 AND NOT err MATCHES "usage: fdu-generate|unknown")
    message(FATAL_ERROR "fdu-generate ${parts} said nothing on its error output: ${err}")
  endif()
  file(GLOB written ${OUT}/*)
  if(written)
    message(FATAL_ERROR "fdu-generate ${parts} wrote ${written}")
  endif()
endforeach()

execute_process(COMMAND ${GEN} doc.fdu small WORKING_DIRECTORY ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT EXISTS ${OUT}/doc.fdu)
  message(FATAL_ERROR "fdu-generate doc.fdu small: exit ${rc}, document written: no")
endif()
file(SIZE ${OUT}/doc.fdu size)
if(size EQUAL 0)
  message(FATAL_ERROR "fdu-generate wrote an empty document")
endif()

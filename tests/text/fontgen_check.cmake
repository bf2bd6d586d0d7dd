# tests/text/fontgen_check.cmake: vremble-fontgen reproduces the shipped font.dat
# byte for byte, also through a symlink and to standard output, and bad arguments
# fail with one line and leave no output behind.
# Run with -DFONTGEN=<tool> -DSOURCE_DIR=<repository> -DWORK_DIR=<scratch folder>.
set(dejavu /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

execute_process(COMMAND ${FONTGEN} ${dejavu} 11 ${WORK_DIR}/font.dat RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "fontgen failed (${rc}): ${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/font.dat ${SOURCE_DIR}/font.dat
                RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "font.dat made from ${dejavu} at 11 pixels differs from the shipped one")
endif()

# Through a symlink the file it names is replaced and the link stays; "-" is
# standard output.
file(CREATE_LINK linked.dat ${WORK_DIR}/link.dat SYMBOLIC)
execute_process(COMMAND ${FONTGEN} ${dejavu} 11 ${WORK_DIR}/link.dat RESULT_VARIABLE rc ERROR_VARIABLE err)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/linked.dat ${SOURCE_DIR}/font.dat
                RESULT_VARIABLE differs)
if(NOT rc EQUAL 0 OR NOT IS_SYMLINK ${WORK_DIR}/link.dat OR NOT differs EQUAL 0)
  message(FATAL_ERROR "fontgen through a symlink: exit ${rc} '${err}', link kept: no or target differs")
endif()
execute_process(COMMAND ${FONTGEN} ${dejavu} 11 - OUTPUT_FILE ${WORK_DIR}/stdout.dat RESULT_VARIABLE rc)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/stdout.dat ${SOURCE_DIR}/font.dat
                RESULT_VARIABLE differs)
if(NOT rc EQUAL 0 OR NOT differs EQUAL 0)
  message(FATAL_ERROR "fontgen to '-': exit ${rc}, or standard output differs from font.dat")
endif()

execute_process(COMMAND ${FONTGEN} --help RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out MATCHES "usage: vremble-fontgen FONT PIXELS OUTPUT")
  message(FATAL_ERROR "--help: exit ${rc}, output '${out}'")
endif()

# Each bad call must exit non-zero with one line naming the problem, and leave
# the existing output file as it was, with no temporary file beside it.
# Arguments within a case are separated by ^, the message pattern follows |.
file(WRITE ${WORK_DIR}/kept.dat "old contents")
set(cases
  "no arguments|expected FONT PIXELS OUTPUT"
  "${dejavu}^eleven^${WORK_DIR}/kept.dat|pixel size 'eleven'"
  "${dejavu}^3^${WORK_DIR}/kept.dat|pixel size '3'"
  "${WORK_DIR}/nothing.ttf^11^${WORK_DIR}/kept.dat|cannot read '.*nothing.ttf'"
  "${SOURCE_DIR}/font.dat^11^${WORK_DIR}/kept.dat|cannot read '.*font.dat' as a TrueType or OpenType font"
  "${dejavu}^11^${WORK_DIR}/no/such/dir/out.dat|cannot write '.*/no/such/dir/out.dat'"
  "--bold^${dejavu}^11^${WORK_DIR}/kept.dat|unknown option '--bold'")
foreach(case IN LISTS cases)
  string(REPLACE "^" ";" case "${case}")
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts -1 expected)
  list(REMOVE_AT parts -1)
  if(parts STREQUAL "no arguments")
    set(parts "")
  endif()
  execute_process(COMMAND ${FONTGEN} ${parts} RESULT_VARIABLE rc ERROR_VARIABLE err)
  string(STRIP "${err}" err)
  if(rc EQUAL 0 OR NOT err MATCHES "^vremble-fontgen: ${expected}" OR err MATCHES "\n")
    message(FATAL_ERROR "'${parts}': exit ${rc}, message '${err}'")
  endif()
endforeach()
file(READ ${WORK_DIR}/kept.dat kept)
file(GLOB leftovers ${WORK_DIR}/kept.dat.*)
if(NOT kept STREQUAL "old contents" OR leftovers)
  message(FATAL_ERROR "a failed run touched the output: '${kept}' ${leftovers}")
endif()

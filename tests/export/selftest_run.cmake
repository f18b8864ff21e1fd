# tarvo --selftest in a HOME and TMPDIR of its own.
#   MODE pass            the real asset folder: the success line, every workbook deleted
#   MODE missing_app_js  a copy of the asset folder without app.js: fails at step 14,
#                        after every model and workbook check
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/home" "${WORK}/tmp")
if(MODE STREQUAL "missing_app_js")
  file(COPY "${WEB}" DESTINATION "${WORK}/res")
  file(REMOVE "${WORK}/res/web/app.js")
  set(ASSETS "${WORK}/res/web")
else()
  set(ASSETS "${WEB}")
endif()

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env HOME=${WORK}/home XDG_DATA_HOME=${WORK}/home/.local/share
          TMPDIR=${WORK}/tmp TARVO_ASSET_DIR=${ASSETS} "${TARVO}" --selftest
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "exit ${rc}\nstdout: ${out}\nstderr: ${err}")

file(GLOB_RECURSE left "${WORK}/tmp/*")
if(MODE STREQUAL "pass")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "self-check failed")
  endif()
  if(NOT out MATCHES "^SELFTEST OK IRR=-?[0-9.,]+% rows=[0-9]+ tables=16 cards=22\n$")
    message(FATAL_ERROR "unexpected success line: ${out}")
  endif()
  if(left)
    message(FATAL_ERROR "workbooks left behind: ${left}")
  endif()
else()
  if(rc EQUAL 0 OR out MATCHES "SELFTEST OK")
    message(FATAL_ERROR "the self-check passed without web/app.js")
  endif()
  if(NOT err MATCHES "\\(step 14\\): web/app.js")
    message(FATAL_ERROR "not the asset check that failed: ${err}")
  endif()
  if(left)
    message(FATAL_ERROR "workbooks left behind: ${left}")
  endif()
endif()

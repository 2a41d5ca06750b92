# Runs the generator and fails when its output differs from the committed table.
execute_process(COMMAND ${TZGEN} --output ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "tzgen failed (${result})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${COMMITTED}
                RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "The committed platform/TimeZoneTableData.inc differs from the generator's "
                      "output (${OUTPUT}); regenerate it with the update_timezone_table target.")
endif()

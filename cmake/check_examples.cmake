# Runs PROGRAM on every example under EXAMPLES_DIR/<case>/Input.TXT in a scratch folder and
# fails unless its Output.TXT and console output equal the example's Output.TXT and
# Console.txt byte for byte.
include("${CMAKE_CURRENT_LIST_DIR}/examples.cmake")
list_examples("${EXAMPLES_DIR}" cases)
if(NOT cases)
  message(FATAL_ERROR "no examples found under ${EXAMPLES_DIR}")
endif()
foreach(case_dir IN LISTS cases)
  get_filename_component(case_name "${case_dir}" NAME)
  set(run_dir "${WORK_DIR}/${case_name}")
  run_example("${PROGRAM}" "${case_dir}" "${run_dir}" status)
  if(NOT status EQUAL 0)
    message(SEND_ERROR "${case_name}: exit status ${status}")
  endif()
  foreach(produced Output.TXT Console.txt)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
                            "${case_dir}/${produced}" "${run_dir}/${produced}"
                    RESULT_VARIABLE differs)
    if(differs)
      message(SEND_ERROR "${case_name}: ${produced} differs from the example's")
    endif()
  endforeach()
endforeach()
list(LENGTH cases checked)
message(STATUS "${checked} examples checked")

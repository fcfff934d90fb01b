# Runs PROGRAM on every example under EXAMPLES_DIR/<case>/Input.TXT in a scratch folder and
# fails unless its Output.TXT and console output equal the example's Output.TXT and
# Console.txt byte for byte.
file(GLOB cases LIST_DIRECTORIES true "${EXAMPLES_DIR}/*")
set(checked 0)
foreach(case_dir IN LISTS cases)
  if(NOT EXISTS "${case_dir}/Input.TXT")
    continue()
  endif()
  get_filename_component(case_name "${case_dir}" NAME)
  set(run_dir "${WORK_DIR}/${case_name}")
  file(REMOVE_RECURSE "${run_dir}")
  file(MAKE_DIRECTORY "${run_dir}")
  file(COPY "${case_dir}/Input.TXT" DESTINATION "${run_dir}")
  execute_process(COMMAND "${PROGRAM}" WORKING_DIRECTORY "${run_dir}"
                  OUTPUT_FILE "${run_dir}/Console.txt" RESULT_VARIABLE status)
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
  math(EXPR checked "${checked} + 1")
endforeach()
if(checked EQUAL 0)
  message(SEND_ERROR "no examples found under ${EXAMPLES_DIR}")
endif()
message(STATUS "${checked} examples checked")

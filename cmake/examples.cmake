# Shared by the demo and the example check: the examples under a folder, and one run of a
# program on one of them in a scratch folder of its own.

# Sets `out_var` to the sorted example folders under `dir`: those that hold an Input.TXT.
function(list_examples dir out_var)
  file(GLOB candidates LIST_DIRECTORIES true "${dir}/*")
  list(SORT candidates)
  set(cases "")
  foreach(case_dir IN LISTS candidates)
    if(EXISTS "${case_dir}/Input.TXT")
      list(APPEND cases "${case_dir}")
    endif()
  endforeach()
  set(${out_var} "${cases}" PARENT_SCOPE)
endfunction()

# Runs `program` on the example in `case_dir` inside a fresh `run_dir`, which then holds the
# Input.TXT, the Output.TXT the program wrote and its console output in Console.txt. Sets
# `status_var` to the exit status.
function(run_example program case_dir run_dir status_var)
  file(REMOVE_RECURSE "${run_dir}")
  file(MAKE_DIRECTORY "${run_dir}")
  file(COPY "${case_dir}/Input.TXT" DESTINATION "${run_dir}")
  execute_process(COMMAND "${program}" WORKING_DIRECTORY "${run_dir}"
                  OUTPUT_FILE "${run_dir}/Console.txt" RESULT_VARIABLE status)
  set(${status_var} "${status}" PARENT_SCOPE)
endfunction()

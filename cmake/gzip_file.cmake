# Compresses INPUT into OUTPUT with GZIP at the highest level and without a name or time
# stamp, so that the same input always gives the same bytes. OUTPUT's folder is made first:
# the Makefile generators, unlike Ninja, do not make the folder of a custom command's output.
# Usage: cmake -DGZIP=... -DINPUT=... -DOUTPUT=... -P gzip_file.cmake
cmake_path(GET OUTPUT PARENT_PATH output_dir)
file(MAKE_DIRECTORY "${output_dir}")
execute_process(COMMAND "${GZIP}" -9 -n -c "${INPUT}" OUTPUT_FILE "${OUTPUT}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "${GZIP} could not compress ${INPUT}: ${status}")
endif()

# Compresses INPUT into OUTPUT with GZIP at the highest level and without a name or time
# stamp, so that the same input always gives the same bytes.
# Usage: cmake -DGZIP=... -DINPUT=... -DOUTPUT=... -P gzip_file.cmake
execute_process(COMMAND "${GZIP}" -9 -n -c "${INPUT}" OUTPUT_FILE "${OUTPUT}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "${GZIP} could not compress ${INPUT}: ${status}")
endif()

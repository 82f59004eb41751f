# Turns the scdoc source SOURCE into the roff page OUTPUT with SCDOC, and
# compresses it to OUTPUT.gz with GZIP (best compression, no name or time
# stamp in the header, as Debian wants it).
execute_process(COMMAND "${SCDOC}" INPUT_FILE "${SOURCE}" OUTPUT_FILE "${OUTPUT}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "scdoc failed on ${SOURCE}: ${status}")
endif()
execute_process(COMMAND "${GZIP}" -9 -n -c "${OUTPUT}" OUTPUT_FILE "${OUTPUT}.gz"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}.gz")
  message(FATAL_ERROR "gzip failed on ${OUTPUT}: ${status}")
endif()

# Runs an example program (with ARGUMENT, when given) and compares its standard output with the
# expected one; standard error must hold exactly one line saying why nothing is drawn. Its
# standard input is empty.
execute_process(COMMAND ${PROGRAM} ${ARGUMENT} INPUT_FILE /dev/null
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ended with ${rc}\n${out}\n${err}")
endif()
file(READ ${EXPECTED} expected)
if(NOT out STREQUAL expected)
    message(FATAL_ERROR "standard output differs:\n${out}\nexpected:\n${expected}")
endif()
if(NOT err MATCHES "^kavelo: nothing is drawn: [^\n]+\n$")
    message(FATAL_ERROR "standard error is not the one line about drawing:\n${err}")
endif()

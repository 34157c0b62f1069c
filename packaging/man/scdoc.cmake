# Writes the manual page OUTPUT from the scdoc source INPUT with SCDOC. A page with tables gets
# the first line "'\" t", which tells man to run it through tbl: scdoc writes tables but not that
# line, and without it newer groff warns and leaves the tables unformatted.
execute_process(COMMAND ${SCDOC} INPUT_FILE ${INPUT} OUTPUT_VARIABLE page RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "scdoc failed on ${INPUT}")
endif()
if(page MATCHES "\n\\.TS")
    string(PREPEND page "'\\\" t\n")
endif()
file(WRITE ${OUTPUT} "${page}")

# Builds each target of TARGETS (a ;-list of target=header) in the build folder BUILD and passes
# only when every one fails for want of its header: the include runs up a layer, or across to the
# other backend, and the including layer's target does not see it.
foreach(pair IN LISTS TARGETS)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 target)
    list(GET pair 1 header)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target ${target}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    string(REPLACE "." "\\." pattern "${header}")
    if(result EQUAL 0)
        message(FATAL_ERROR "${target} built, but includes ${header} of a layer it may not reach")
    elseif(NOT output MATCHES "${pattern}: No such file or directory")
        message(FATAL_ERROR "${target} failed for another reason than ${header}:\n${output}")
    endif()
    message(STATUS "${target}: refused, ${header} is not on its include path")
endforeach()

# Run by CPack on the staged tree before it is packed: strips the executables the way Debian's
# own tools do (no symbols, no .comment or .note sections).
find_program(strip_tool NAMES strip REQUIRED)
file(GLOB_RECURSE executables "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/*")
if(NOT executables)
  message(FATAL_ERROR "strip.cmake: no executables under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(executable IN LISTS executables)
  execute_process(COMMAND ${strip_tool} --strip-unneeded --remove-section=.comment
                          --remove-section=.note ${executable}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "strip.cmake: could not strip ${executable}")
  endif()
endforeach()

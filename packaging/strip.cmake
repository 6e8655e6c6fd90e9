# Run by CPack on the staged trees before they are packed (one per package, or all of them at
# once): strips the executables the way Debian's own tools do (no symbols, no .comment or .note
# sections), then clamps every file's time to SOURCE_DATE_EPOCH (set by reproducible.cmake), so
# what is packed does not depend on when it was built or staged.
find_program(strip_tool NAMES strip REQUIRED)
find_program(touch_tool NAMES touch REQUIRED)
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
set(executables ${staged})
list(FILTER executables INCLUDE REGEX "/usr/bin/[^/]+$")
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

if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  message(FATAL_ERROR "strip.cmake: SOURCE_DATE_EPOCH is not set (reproducible.cmake)")
endif()
set(newer)
foreach(path IN LISTS staged)
  file(TIMESTAMP "${path}" modified "%s" UTC)
  if(modified GREATER $ENV{SOURCE_DATE_EPOCH})
    list(APPEND newer "${path}")
  endif()
endforeach()
if(newer)
  execute_process(COMMAND ${touch_tool} --no-dereference --date=@$ENV{SOURCE_DATE_EPOCH} ${newer}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "strip.cmake: could not set the files' times")
  endif()
endif()

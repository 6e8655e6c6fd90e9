# CPack's project configuration, read by cpack before it packs: the time every packed file and
# archive member carries. It is SOURCE_DATE_EPOCH when the caller sets it, else the time of the
# source tree's last commit, else (a tree without git) the release day. cpack reads the variable
# from its own environment, which is set here.
if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  set(epoch "")
  find_program(lumo_git git)
  if(lumo_git)
    execute_process(COMMAND ${lumo_git} -C ${CPACK_LUMO_SOURCE_DIR} log -1 --format=%ct
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE failed ERROR_QUIET)
    if(failed)
      set(epoch "")
    endif()
  endif()
  if(NOT epoch MATCHES "^[0-9]+$")
    set(epoch ${CPACK_LUMO_RELEASE_EPOCH})
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()

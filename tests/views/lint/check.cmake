# cmake -DQMLLINT=… -DFILE=… -P check.cmake — passes when qmllint refuses FILE (a non-zero exit)
# for an unqualified access: the QML lint entry fails the build's tests on any warning only
# because qmllint exits non-zero on one.
execute_process(COMMAND ${QMLLINT} ${FILE} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status EQUAL 0)
  message(FATAL_ERROR "qmllint passed a file with a warning:\n${out}${err}")
endif()
string(FIND "${out}${err}" "Unqualified access" at)
if(at EQUAL -1)
  message(FATAL_ERROR "qmllint failed (${status}) without the expected warning:\n${out}${err}")
endif()

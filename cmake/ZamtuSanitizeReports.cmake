# cmake -DREPORT_DIR=<dir> -P ZamtuSanitizeReports.cmake
# Fails, printing each one, when any process of the test run left a sanitizer
# report in REPORT_DIR (each test's in a folder of its own there).
if(NOT REPORT_DIR)
    message(FATAL_ERROR "REPORT_DIR is not set")
endif()

file(GLOB_RECURSE reports "${REPORT_DIR}/report.*")
if(reports)
    list(LENGTH reports count)
    foreach(report IN LISTS reports)
        file(READ "${report}" text)
        message("==== ${report}\n${text}")
    endforeach()
    message(FATAL_ERROR "${count} sanitizer report(s) in ${REPORT_DIR}")
endif()
message("No sanitizer reports")

# cmake -DREPORT_DIR=<dir> -DMODE=clear|check -P ZamtuSanitizeReports.cmake
# clear: removes the reports of an earlier run. check: fails, printing each
# one, when any process of the run left a sanitizer report in REPORT_DIR.
if(NOT REPORT_DIR)
    message(FATAL_ERROR "REPORT_DIR is not set")
endif()

if(MODE STREQUAL "clear")
    file(REMOVE_RECURSE "${REPORT_DIR}")
    file(MAKE_DIRECTORY "${REPORT_DIR}")
elseif(MODE STREQUAL "check")
    file(GLOB reports "${REPORT_DIR}/report.*")
    if(reports)
        list(LENGTH reports count)
        foreach(report IN LISTS reports)
            file(READ "${report}" text)
            message("==== ${report}\n${text}")
        endforeach()
        message(FATAL_ERROR "${count} sanitizer report(s) in ${REPORT_DIR}")
    endif()
    message("No sanitizer reports")
else()
    message(FATAL_ERROR "MODE must be clear or check")
endif()

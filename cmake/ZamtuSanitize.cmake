# AddressSanitizer and UndefinedBehaviorSanitizer for every target the project
# builds (libraries, tool, stand-in, tests, benchmarks): a build folder of its
# own, configured with -DZAMTU_SANITIZE=ON.
#
# The tests start the tool and the stand-in as child processes, whose reports
# would otherwise end in a temporary log or be taken for the tool's output.
# So every process writes its report to a file of its own under
# <build>/sanitizer-reports/, each test exits with SANITIZER_EXITCODE on the
# first report, and the test sanitizer_reports, run after all others, fails
# and prints every report found there, whichever process wrote it.

option(ZAMTU_SANITIZE "Build every target with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

# Not an exit code the tool gives itself (0 to 4).
set(ZAMTU_SANITIZER_EXITCODE 86)
set(ZAMTU_SANITIZER_REPORT_DIR "${PROJECT_BINARY_DIR}/sanitizer-reports")
set(ZAMTU_LSAN_SUPPRESSIONS "${PROJECT_SOURCE_DIR}/cmake/lsan.supp")

if(ZAMTU_SANITIZE)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        message(FATAL_ERROR "ZAMTU_SANITIZE needs GCC or Clang")
    endif()
    set(sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_compile_options(${sanitizer_flags})
    add_link_options(${sanitizer_flags})

    set(report "${ZAMTU_SANITIZER_REPORT_DIR}/report")
    set(ZAMTU_SANITIZER_ENVIRONMENT
        "ASAN_OPTIONS=set:halt_on_error=1:exitcode=${ZAMTU_SANITIZER_EXITCODE}:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:log_path=${report}"
        "UBSAN_OPTIONS=set:halt_on_error=1:print_stacktrace=1:exitcode=${ZAMTU_SANITIZER_EXITCODE}:log_path=${report}"
        "LSAN_OPTIONS=set:exitcode=${ZAMTU_SANITIZER_EXITCODE}:suppressions=${ZAMTU_LSAN_SUPPRESSIONS}:print_suppressions=0:log_path=${report}")

    # The report tests belong to the top folder's test list; enabling it twice does no harm.
    enable_testing()
    add_test(NAME sanitizer_reports_clear
             COMMAND ${CMAKE_COMMAND} -DREPORT_DIR=${ZAMTU_SANITIZER_REPORT_DIR} -DMODE=clear
                     -P ${CMAKE_CURRENT_LIST_DIR}/ZamtuSanitizeReports.cmake)
    add_test(NAME sanitizer_reports
             COMMAND ${CMAKE_COMMAND} -DREPORT_DIR=${ZAMTU_SANITIZER_REPORT_DIR} -DMODE=check
                     -P ${CMAKE_CURRENT_LIST_DIR}/ZamtuSanitizeReports.cmake)
    set_tests_properties(sanitizer_reports_clear PROPERTIES FIXTURES_SETUP zamtu_sanitizer)
    set_tests_properties(sanitizer_reports PROPERTIES FIXTURES_CLEANUP zamtu_sanitizer)
endif()

# zamtu_sanitize_test(<test>): the sanitizer options for a test and every
# process it starts. ENVIRONMENT_MODIFICATION, so that a later ENVIRONMENT of
# the test's own does not drop them. Does nothing without ZAMTU_SANITIZE.
function(zamtu_sanitize_test test)
    if(ZAMTU_SANITIZE)
        set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT_MODIFICATION ${ZAMTU_SANITIZER_ENVIRONMENT})
        set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED zamtu_sanitizer)
    endif()
endfunction()

# AddressSanitizer and UndefinedBehaviorSanitizer for every target the project
# builds (libraries, tool, stand-in, tests, benchmarks): a build folder of its
# own, configured with -DZAMTU_SANITIZE=ON.
#
# The tests start the tool and the stand-in as child processes, whose reports
# would otherwise end in a temporary log or be taken for the tool's output.
# So every process writes its report to a file of its own under
# <build>/sanitizer-reports/ (each test in a folder of its own there, set by
# tests/support/isolated.sh, which also runs a test once more when its only
# reports are LeakSanitizer's tracer crashing), each exits with
# ZAMTU_SANITIZER_EXITCODE on the first report, and the test
# sanitizer_reports, run after all others, fails and prints every report
# found there, whichever process wrote it. The options reach every test,
# wherever it is defined, and everything it starts, through ctest's own
# environment: a file ctest reads before it runs any test sets them and
# empties the report folder.

option(ZAMTU_SANITIZE "Build every target with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

# None of the tool's own exit codes.
set(ZAMTU_SANITIZER_EXITCODE 86)
set(ZAMTU_SANITIZER_REPORT_DIR "${PROJECT_BINARY_DIR}/sanitizer-reports")
set(ZAMTU_LSAN_SUPPRESSIONS "${PROJECT_SOURCE_DIR}/cmake/lsan.supp")

# The names of the tests defined in dir and the folders below it.
function(zamtu_collect_tests dir out)
    get_property(found DIRECTORY ${dir} PROPERTY TESTS)
    get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        zamtu_collect_tests(${subdirectory} below)
        list(APPEND found ${below})
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# Once every folder has defined its tests: the report check waits for all.
function(zamtu_check_reports_last)
    zamtu_collect_tests(${PROJECT_SOURCE_DIR} tests)
    list(REMOVE_ITEM tests sanitizer_reports)
    set_tests_properties(sanitizer_reports PROPERTIES DEPENDS "${tests}")
endfunction()

if(ZAMTU_SANITIZE)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        message(FATAL_ERROR "ZAMTU_SANITIZE needs GCC or Clang")
    endif()
    set(sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_compile_options(${sanitizer_flags})
    add_link_options(${sanitizer_flags})

    set(report "${ZAMTU_SANITIZER_REPORT_DIR}/report")
    set(asan "halt_on_error=1:exitcode=${ZAMTU_SANITIZER_EXITCODE}:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:log_path=${report}")
    set(ubsan "halt_on_error=1:print_stacktrace=1:exitcode=${ZAMTU_SANITIZER_EXITCODE}:log_path=${report}")
    set(lsan "exitcode=${ZAMTU_SANITIZER_EXITCODE}:suppressions=${ZAMTU_LSAN_SUPPRESSIONS}:print_suppressions=0:log_path=${report}")
    set(environment "${PROJECT_BINARY_DIR}/sanitizer-environment.cmake")
    file(WRITE ${environment}
         "# Written by cmake/ZamtuSanitize.cmake; ctest reads it before it runs any test.\n"
         "set(ENV{ASAN_OPTIONS} \"${asan}\")\n"
         "set(ENV{UBSAN_OPTIONS} \"${ubsan}\")\n"
         "set(ENV{LSAN_OPTIONS} \"${lsan}\")\n"
         "set(ENV{ZAMTU_SANITIZER_REPORT_DIR} \"${ZAMTU_SANITIZER_REPORT_DIR}\")\n"
         "file(REMOVE_RECURSE \"${ZAMTU_SANITIZER_REPORT_DIR}\")\n"
         "file(MAKE_DIRECTORY \"${ZAMTU_SANITIZER_REPORT_DIR}\")\n")
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${environment})

    # The check belongs to the top folder's test list; enabling it twice does no harm.
    enable_testing()
    add_test(NAME sanitizer_reports
             COMMAND ${CMAKE_COMMAND} -DREPORT_DIR=${ZAMTU_SANITIZER_REPORT_DIR}
                     -P ${CMAKE_CURRENT_LIST_DIR}/ZamtuSanitizeReports.cmake)
    # It only reads files.
    set_tests_properties(sanitizer_reports PROPERTIES TIMEOUT 60)
    cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL zamtu_check_reports_last)
endif()

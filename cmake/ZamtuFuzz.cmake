# libFuzzer programs (tests/fuzz/): a Clang build folder configured with
# -DZAMTU_FUZZ=ON, such as scripts/hardened.sh's; `cmake --build <dir> --target
# fuzzers` builds them, scripts/fuzz.sh runs them.
#
# Every target is compiled with libFuzzer's coverage, so that the fuzzer is
# guided by the code under test in the libraries, not by the small target
# alone; and with the sanitizers (ZAMTU_SANITIZE is turned on), which catch
# what would not crash by itself, and whose runtime also serves the coverage
# hooks of the programs that are not fuzzers.

option(ZAMTU_FUZZ "Build the libFuzzer programs fuzz_* (Clang only)" OFF)

if(ZAMTU_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "ZAMTU_FUZZ needs Clang (libFuzzer): -DCMAKE_CXX_COMPILER=clang++")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
    set(ZAMTU_SANITIZE ON)
    add_custom_target(fuzzers)
endif()

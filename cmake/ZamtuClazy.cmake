# clazy, Qt's static checks, as a compiler plugin on every target the project
# builds itself (zamtu_apply_guards calls zamtu_apply_clazy): a Clang build
# folder configured with -DZAMTU_CLAZY=ON. Its warnings are compiler warnings,
# so ZAMTU_WARNINGS_AS_ERRORS makes them errors. A line a check is wrong about
# carries "// clazy:exclude=<check>" and a comment that says why.
#
# The checks are given on the command line, not through CLAZY_CHECKS, so that
# ccache, which keys on the command line, never replays the warnings of
# another set of checks.

option(ZAMTU_CLAZY "Check the project's own sources with clazy while they compile (Clang only)" OFF)
# clazy's own default level, named so that a clazy with another default does
# not change what the build enforces.
set(ZAMTU_CLAZY_CHECKS "level1" CACHE STRING "clazy checks, as clazy's -checks takes them")

if(ZAMTU_CLAZY)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "ZAMTU_CLAZY needs Clang: -DCMAKE_CXX_COMPILER=clang++")
    endif()
    find_file(ZAMTU_CLAZY_PLUGIN ClazyPlugin.so
              PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE} /usr/lib /usr/local/lib NO_DEFAULT_PATH)
    if(NOT ZAMTU_CLAZY_PLUGIN)
        message(FATAL_ERROR "ZAMTU_CLAZY: ClazyPlugin.so not found (Debian package clazy)")
    endif()
    # ccache keys a compile on its preprocessed source, comments stripped, and
    # would replay the warnings a clazy:exclude comment has since silenced.
    if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
        set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_COMMENTS=1 ${CMAKE_CXX_COMPILER_LAUNCHER})
    endif()
endif()

# zamtu_apply_clazy(<target>): clazy's checks for one target; nothing without
# ZAMTU_CLAZY. non-pod-global-static weighs the constructors and destructors
# of a library's file-local constants, which run whether or not a program uses
# them; clazy's own documentation leaves programs out of it, so the test
# suites, benchmarks and executables leave it out while every library keeps it.
function(zamtu_apply_clazy target)
    if(NOT ZAMTU_CLAZY)
        return()
    endif()
    set(checks ${ZAMTU_CLAZY_CHECKS})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        string(APPEND checks ",no-non-pod-global-static")
    endif()
    target_compile_options(${target} PRIVATE
        "SHELL:-Xclang -load -Xclang ${ZAMTU_CLAZY_PLUGIN}"
        "SHELL:-Xclang -add-plugin -Xclang clazy"
        "SHELL:-Xclang -plugin-arg-clazy -Xclang ${checks}")
endfunction()

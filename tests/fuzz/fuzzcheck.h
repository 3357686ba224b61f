#pragma once

#include <cstdio>
#include <cstdlib>

// A property the target checks beyond "does not crash". It aborts, so that
// libFuzzer keeps the input and the corpus test fails in a build without any
// sanitizer as well.
inline void fuzzCheck(bool holds, const char *property)
{
    if (!holds) {
        std::fprintf(stderr, "Property failed: %s\n", property);
        std::abort();
    }
}

#pragma once
// A property a fuzz target checks: a violation ends the run like a crash,
// with the failed condition on standard error.
#include <cstdio>
#include <cstdlib>

#define KESTOVA_FUZZ_CHECK(condition)                                                    \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (false)

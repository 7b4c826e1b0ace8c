// tests/support/ResidentSetSkip.h: the guard of a test that measures this
// process's peak resident set (platform/core/ResidentSet.h).
#pragma once

#include <gtest/gtest.h>

#include "platform/core/ResidentSet.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A sanitizer's shadow memory and quarantine are resident too.
#define SKIP_UNLESS_PEAK_RESIDENT_SET_MEASURES()                                                                       \
    GTEST_SKIP() << "a sanitizer's shadow memory and quarantine are resident too"
#else
// Skips the test where /proc cannot start a new peak; otherwise the peak
// now starts from the present resident set.
#define SKIP_UNLESS_PEAK_RESIDENT_SET_MEASURES()                                                                       \
    if (!ResetPeakResidentSet() || ProcessStatusBytes("VmRSS") < 0)                                                    \
    GTEST_SKIP() << "no /proc peak reset here"
#endif

// Results in test expectations: `EXPECT_EQ(ReadMachineString(...), "x")`
// holds only for a call that succeeded with that value, and a failure prints
// its message; `Succeeded(call)` asserts a call went through.
#pragma once

#include <ostream>

#include <gtest/gtest.h>

#include "cmfunit/result.h"

template <typename T, typename U>
bool operator==(const Result<T>& result, const U& expected) {
    return result.Ok() && result.Value() == expected;
}

template <typename T>
void PrintTo(const Result<T>& result, std::ostream* out) {
    if (result.Ok()) {
        *out << ::testing::PrintToString(result.Value());
    } else {
        *out << "failed: " << result.Message();
    }
}

template <typename T>
::testing::AssertionResult Succeeded(const Result<T>& result) {
    if (result.Ok()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "failed: " << result.Message();
}

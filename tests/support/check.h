// What a test includes: GoogleTest, the data, and comparisons for EXPECT_TRUE. Each comparison
// takes two elements or two containers, and names the first element that differs. A NaN passes only
// where a NaN is expected.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/control.h"
#include "tests/support/data.h"

namespace qel::test {

using real_types = testing::Types<float, double>;
using complex_types = testing::Types<cfloat, cdouble>;
using element_types = testing::Types<float, double, cfloat, cdouble>;

/// An element or a container, in the wide type.
template <class Values>
std::vector<wide> widen_all(const Values& values) {
  if constexpr (std::ranges::range<Values>) {
    std::vector<wide> all;
    for (const auto& x : values) all.push_back(widen(x));
    return all;
  } else {
    return {widen(values)};
  }
}

testing::AssertionResult compare(const std::vector<wide>& actual, const std::vector<wide>& expected,
                                 long double bound, bool signed_zeros);

/// Equal bits, but for the sign and payload of a NaN.
template <class Actual, class Expected>
testing::AssertionResult same_bits(const Actual& actual, const Expected& expected) {
  return compare(widen_all(actual), widen_all(expected), 0, true);
}

/// No part further than `bound` from the expected one, which may be `wide`.
template <class Actual, class Expected>
testing::AssertionResult within(const Actual& actual, const Expected& expected, long double bound) {
  return compare(widen_all(actual), widen_all(expected), bound, false);
}

/// Equal values: -0 may stand for +0.
template <class Actual, class Expected>
testing::AssertionResult same_values(const Actual& actual, const Expected& expected) {
  return within(actual, expected, 0);
}

/// Runs `attempt` with its first allocation refused, then with all of them from the first on, then
/// with its second refused, then all from the second on, and so on until a run meets no refusal; no
/// run may leave a live block. `attempt` checks its own outcome, for which it can ask
/// `refusal_met()` and `refusing_the_rest()`. Returns the number of single refusals met.
int refuse_each_allocation(const std::function<void()>& attempt);

/// Inside such an attempt: whether its refusal has happened.
bool refusal_met();

/// Inside such an attempt: whether every allocation from the refused one on is refused too, so that
/// a fallback that allocates meets a refusal of its own.
bool refusing_the_rest();

}  // namespace qel::test

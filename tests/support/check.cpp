#include "tests/support/check.h"

#include <iomanip>

namespace qel::test {

testing::AssertionResult compare(const std::vector<wide>& actual, const std::vector<wide>& expected,
                                 long double bound, bool signed_zeros) {
  if (actual.size() != expected.size())
    return testing::AssertionFailure() << actual.size() << " elements, not " << expected.size();
  const auto matches = [&](long double a, long double e) {
    if (std::isnan(e)) return std::isnan(a);
    if (signed_zeros && std::signbit(a) != std::signbit(e)) return false;
    return a == e || std::abs(a - e) <= bound;
  };
  for (std::size_t i = 0; i < actual.size(); ++i) {
    const wide a = actual[i], e = expected[i];
    if (matches(a.real(), e.real()) && matches(a.imag(), e.imag())) continue;
    return testing::AssertionFailure()
           << (testing::Message() << std::setprecision(18) << "element " << i << " of "
                                  << actual.size() << " is " << a << ", not " << e << " within "
                                  << bound);
  }
  return testing::AssertionSuccess();
}

namespace {
std::int64_t refused_request = 0;
}

bool refusal_met() { return core::allocation_requests() >= refused_request; }

int refuse_each_allocation(const std::function<void()>& attempt) {
  const core::report_log quiet;
  for (int n = 1;; ++n) {
    SCOPED_TRACE(testing::Message() << "allocation " << n << " refused");
    const std::int64_t live = core::live_blocks();
    refused_request = core::allocation_requests() + n;
    core::refuse_allocations(n);
    attempt();
    const bool met = core::allow_allocations() > 0;
    EXPECT_EQ(core::live_blocks(), live) << "blocks leaked";
    if (!met) return n - 1;
  }
}

}  // namespace qel::test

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
bool rest_refused = false;

/// More runs than any sequence of calls in a test needs: past it, a run that keeps allocating
/// would otherwise never end.
constexpr int most_refusals = 20000;
}  // namespace

bool refusal_met() { return core::allocation_requests() >= refused_request; }
bool refusing_the_rest() { return rest_refused; }

int refuse_each_allocation(const std::function<void()>& attempt) {
  const core::report_log quiet;
  // Returns whether the run met its refusal.
  const auto run = [&](int n, bool rest) {
    SCOPED_TRACE(testing::Message()
                 << "allocation " << n << (rest ? " and all after it" : "") << " refused");
    const std::int64_t live = core::live_blocks();
    refused_request = core::allocation_requests() + n;
    rest_refused = rest;
    core::refuse_allocations(n, rest ? INT64_MAX : 1);
    bool met = false;
    {
      // An attempt that throws must not leave the refusals on for the tests after it.
      const struct ending {
        bool& met;
        ~ending() {
          met = core::allow_allocations() > 0;
          rest_refused = false;
        }
      } end{met};
      attempt();
    }
    EXPECT_EQ(core::live_blocks(), live) << "blocks leaked";
    return met;
  };
  for (int n = 1; n <= most_refusals; ++n) {
    if (!run(n, false)) return n - 1;
    run(n, true);
  }
  ADD_FAILURE() << "still allocating after " << most_refusals << " refusals";
  return most_refusals;
}

}  // namespace qel::test

/*
 * Evaluates the transform as a plain double sum, at quadratic cost, and judges other results by
 * their relative error against it.
 */
#include "tests/support/dft_oracle.h"

namespace qel::test {

std::vector<wide> direct_dft(const std::vector<wide>& x, direction way, long double scale) {
  const std::size_t n = x.size();
  const int sign = way == direction::forward ? -1 : 1;
  std::vector<wide> y(n), roots(n);
  // The scale goes into the roots, so the sums need no last multiplication.
  for (std::size_t e = 0; e < n; ++e) roots[e] = scale * root_of_unity(e, n, sign);
  for (std::size_t k = 0; k < n; ++k)
    for (std::size_t j = 0; j < n; ++j) y[k] += x[j] * roots[j * k % n];
  return y;
}

testing::AssertionResult near_in_norm(const std::vector<wide>& actual,
                                      const std::vector<wide>& expected, long double epsilon) {
  long double error = 0, size = 0;
  for (std::size_t k = 0; k < expected.size(); ++k)
    error += std::norm(actual.at(k) - expected[k]), size += std::norm(expected[k]);
  // For 16 elements up to 1 + 4 / 2 = 3 epsilons pass.
  const long double epsilons = std::sqrt(error / size) / epsilon;
  if (epsilons <= 1 + std::log2(expected.size()) / 2) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "off by " << double(epsilons) << " epsilon";
}

std::vector<wide> mirrored(std::vector<wide> y) {
  // Element 0 is its own mirror, so 0 1 2 3 becomes 0 3 2 1. An empty y is not allowed.
  std::reverse(y.begin() + 1, y.end());
  return y;
}

std::string case_name(index length, direction way) {
  return (way == direction::forward ? "forward " : "backward ") + std::to_string(length);
}

}  // namespace qel::test

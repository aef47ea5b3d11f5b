// The transform by its definition, and the comparison with it.
#pragma once

#include "prim/kernels/direction.h"
#include "tests/support/check.h"

namespace qel::test {

using prim::kernels::direction;

inline constexpr direction directions[] = {direction::forward, direction::backward};

std::vector<wide> direct_dft(const std::vector<wide>& x, direction way, long double scale = 1);

/// In the 2-norm, within `epsilon` (2 + log2 N) / 2 of the norm of `expected`.
testing::AssertionResult near_in_norm(const std::vector<wide>& actual,
                                      const std::vector<wide>& expected, long double epsilon);

/// Element k is element (N - k) mod N of y.
std::vector<wide> mirrored(std::vector<wide> y);

std::string case_name(index length, direction way);

}  // namespace qel::test

/*
 * Prepares the arc of cosines and sines from which `at` folds out every root, either by striding
 * through a table made at compile time or by evaluating it for this n.
 */
#include "prim/roots.h"

#include <array>
#include <cmath>
#include <numbers>

#include "prim/kernels/constants.h"

namespace qel::prim {
namespace {

constexpr index tabulated = 1024;

/// The first eighth of the 1024th roots, which serves the powers of two up to there.
constexpr auto first_octant = []() consteval {
  std::array<cdouble, tabulated / 8 + 1> arc{};
  for (index k = 0; k <= tabulated / 8; ++k) {
    const auto root = kernels::cos_sin_of(2 * kernels::pi * k / tabulated);
    arc[k] = {double(root.cos), double(root.sin)};
  }
  return arc;
}
();

}  // namespace

unit_roots::unit_roots(index n) : n_(n) {
  if (n % 4 == 0 && tabulated % n == 0) {
    arc_ = first_octant.data();
    step_ = tabulated / n;
    return;
  }
  // These bounds match the folding in `at`: for n = 12 the arc ends at k = 1, and k = 2 is read as
  // 3 - 2 = 1 with cosine and sine swapped.
  const index last = n / (n % 4 == 0 ? 8 : n % 2 == 0 ? 4 : 2);
  if (!reserve(evaluated_, last + 1)) return;
  const double unit = 2 * std::numbers::pi / double(n);
  for (index k = 0; k <= last; ++k) {
    const double angle = double(k) * unit;
    evaluated_[k] = {std::cos(angle), std::sin(angle)};
  }
  arc_ = evaluated_.data();
}

}  // namespace qel::prim

/*
 * Chooses radices in two independent ways: a search of fixed tables for a row whose product is the
 * length, and division by small factors. Either can come back empty, so the caller must test the
 * result.
 */
#include "prim/mixed/planner.h"

#include <bit>
#include <span>

namespace qel::prim {
namespace {

/// A length is the product of its radices, so it needs no column.
using row = std::array<std::uint8_t, 4>;

// clang-format off
constexpr row preferred[] = {
    {3, 8},   {3, 9},   {4, 7},   {5, 6},   {6, 6},   {5, 8},   {7, 6},   {6, 8},   {10, 5},
    {9, 6},   {7, 8},   {10, 6},  {7, 9},   {6, 11},  {10, 7},  {9, 8},   {5, 16},  {14, 6},
    {11, 8},  {10, 9},  {6, 16},  {7, 14},  {15, 7},  {9, 12},  {7, 16},  {15, 8},  {14, 9},
    {6, 23},  {10, 14}, {9, 16},  {10, 16}, {14, 12}, {6, 29},  {11, 16}, {15, 12}, {12, 16},
    {13, 16}, {15, 14}, {14, 16}, {15, 16}, {15, 17}, {16, 41},

    {4, 5, 5},   {6, 3, 9},   {3, 9, 8},   {10, 5, 5},  {4, 9, 7},   {3, 6, 16},  {4, 5, 16},
    {7, 3, 16},  {5, 9, 8},   {6, 8, 8},   {5, 5, 16},  {6, 9, 8},   {11, 5, 8},  {7, 8, 8},
    {3, 8, 19},  {6, 5, 16},  {7, 9, 8},   {8, 5, 16},  {15, 3, 16}, {6, 9, 16},  {15, 8, 8},
    {12, 13, 8}, {16, 5, 16}, {12, 9, 16}, {8, 15, 16},

    {5, 5, 4, 5}, {5, 5, 5, 8}, {2, 9, 9, 9}, {5, 7, 7, 8}, {6, 6, 9, 9}, {7, 7, 12, 7}};
// clang-format on

constexpr row preferred_in_single[] = {{6, 3, 8}, {5, 10, 5}, {6, 3, 16}, {5, 4, 16}, {6, 10, 8}};

std::optional<factors> look_up(std::span<const row> table, index n) {
  for (const row& radices : table) {
    factors found;
    index product = 1;
    for (const int radix : radices) {
      // Short rows are padded with zeros: {3, 8} is stored as 3, 8, 0, 0, and going on would make
      // the product 0.
      if (radix == 0) break;
      found.append(radix);
      product *= radix;
    }
    if (product == n) return found;
  }
  return {};
}

}  // namespace

std::optional<factors> preferred_factors(index n, bool single) {
  // The order matters, as these lengths are in both tables: 144 gives 6, 3, 8 in single precision
  // and otherwise 9, 16.
  const auto special = single ? look_up(preferred_in_single, n) : std::nullopt;
  return special ? special : look_up(preferred, n);
}

std::optional<factors> trial_division(index n) {
  factors found;
  const int twos = std::countr_zero(std::uint64_t(n));
  // 360 has three twos, which give 2 and 4; the remaining 45 gives 3, 3 and 5.
  if (twos % 2 != 0) found.append(2);
  for (int i = 0; i < twos / 2; ++i) found.append(4);
  n >>= twos;
  // Composite divisors never match: when 9 is tried, every 3 is already gone.
  for (int divisor = 3; divisor <= max_radix; divisor += 2)
    for (; n % divisor == 0; n /= divisor) found.append(divisor);
  // 158 leaves 79, a prime above the limit; 7 leaves nothing but has only one radix. Both are
  // refused.
  if (n > 1 || found.count < 2) return {};
  return found;
}

}  // namespace qel::prim

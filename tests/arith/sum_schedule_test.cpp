// The walk of a sum's schedule, through the lane and slot sums, against the schedule written out
// term by term.
#include <utility>
#include <vector>

#include "support/lane_sum.h"
#include "support/row_strips.h"
#include "tests/support/check.h"

namespace qel::test {
namespace {

using simd::vec;
using enum sum_rest;

// A block of 0 may go with one or two accumulators, while turns are accepted here only together
// with a block, as in eight vectors over two accumulators.
static_assert(well_formed(one_by_one) && well_formed(sum_schedule{0, 2}) &&
              well_formed(sum_schedule{8, 2, in_turn}));
static_assert(!well_formed(sum_schedule{0, 1, in_turn}), "turns need blocks to round up to");
static_assert(!well_formed(sum_schedule{3, 1}) && !well_formed(sum_schedule{2, 4}) &&
              !well_formed(sum_schedule{4, 3}) && !well_formed(sum_schedule{-1}));

/// The sum of `start` and the terms t in the order that the schedule states: vectors of whole
/// blocks into the accumulators in turn, the rest as `rest` says, the accumulators merged, their
/// lanes folded, and a scalar sum, which `start` begins, added last.
template <class T>
T scheduled_sum(sum_schedule s, const std::vector<T>& t, T start) {
  // Half vectors halve the lanes a step covers, but each accumulator below still has the full
  // width, its upper lanes staying zero, because the fold at the end loads a whole vector.
  const index lanes = vec<T>::lanes / (s.half_vectors ? 2 : 1), n = index(t.size());
  std::vector<std::vector<T>> sums(s.accumulators, std::vector<T>(vec<T>::lanes));
  int turn = 0;
  const auto add = [&](index k, int a) {
    for (index l = 0; l < lanes && k + l < n; ++l) sums[a][l] = sums[a][l] + t[k + l];
  };
  const auto merge = [&] {
    for (index l = 0; l < lanes; ++l) {
      const auto at = [&](int a) { return sums[a][l]; };
      // Only two and four accumulators are combined here; with any other count above one, the sums
      // past the first would be lost.
      if (s.accumulators == 2) sums[0][l] = at(0) + at(1);
      if (s.accumulators == 4)
        sums[0][l] = s.merge_in_order ? ((at(0) + at(1)) + at(2)) + at(3)
                                      : (at(0) + at(1)) + (at(2) + at(3));
    }
  };
  // Blocks count vectors, not terms: with 8 lanes, a block of 4 and n = 70, this gives 70 / 32 *
  // 32 = 64 and leaves six terms to the rest.
  const index blocked = s.block > 0 ? n / (s.block * lanes) * (s.block * lanes) : 0;
  index k = 0;
  for (; k < blocked; k += lanes, turn = (turn + 1) % s.accumulators) add(k, turn);
  T scalars = start;
  // Merging now or after the rest changes the rounding: `into_merged` adds the rest to the merged
  // sum, the other vector modes to accumulators still apart.
  if (s.rest == into_merged) merge();
  for (; k < n; k += s.rest == scalar ? 1 : lanes) {
    if (s.rest == scalar) {
      scalars = scalars + t[k];
    } else if (s.rest == in_turn) {
      add(k, turn);
      turn = (turn + 1) % s.accumulators;
    } else {
      add(k, 0);
    }
  }
  if (s.rest != into_merged) merge();
  // Without a whole block the accumulators hold only +0, and adding that to a scalar sum of -0
  // would turn its sign.
  if (s.rest == scalar && blocked == 0) return scalars;
  const vec<T> v = simd::load(sums[0].data());
  return (s.half_vectors ? fold<4, 2, 1>(v) : fold_row(v)) + scalars;
}

inline constexpr sum_schedule schedules[] = {
    one_by_one,
    scalar_rest,
    masked_rest,
    {2, 2, into_merged},
    {4, 2, in_turn},
    {2, 2, in_turn},
    {8, 2, scalar},
    {4, 2, into_first},
    {4, 4, into_merged},
    {4, 4, into_merged, true},
    {.rest = into_first, .half_vectors = true},
    {.half_vectors = true},
};

template <sum_schedule S, class T>
void check_schedule(const std::vector<T>& terms, T start) {
  constexpr index lanes = vec<T>::lanes;
  // Each prefix length is tried, so n passes through empty sums, partial vectors and both sides of
  // each block boundary.
  for (index n = 0; n <= index(terms.size()); ++n) {
    const std::vector<T> t(terms.begin(), terms.begin() + n);
    const T expected = scheduled_sum(S, t, start);
    const auto add_vector = [&](index k, auto count, vec<T> sum) {
      return sum + simd::load(t.data() + k, mask_of<T>(count));
    };
    const T by_lanes =
        lane_sum<S>(n, start, add_vector, [&](index k, T sum) { return sum + t[k]; });
    EXPECT_TRUE(same_bits(by_lanes, expected)) << "lanes, n = " << n << ", block " << S.block;
    // Every term is broadcast, so each lane of a slot repeats the same scalar sum and one lane
    // suffices for the comparison.
    if constexpr (!S.half_vectors && !S.merge_in_order) {
      const vec<T> by_slots = slot_sum<S>(
          n, vec<T>(start), [&](index k, bool, vec<T>& slot) { slot = slot + vec<T>(t[k]); });
      EXPECT_TRUE(same_bits(by_slots[lanes - 1], expected))
          << "slots, n = " << n << ", block " << S.block;
    }
  }
}

template <class T, std::size_t... Row>
void check_schedules(std::index_sequence<Row...>) {
  std::mt19937_64 bits(7);
  const auto terms = order_probes<T>(bits, 24 * vec<T>::lanes + 3);
  const T start = order_probes<T>(bits, 1)[0];
  (check_schedule<schedules[Row]>(terms, start), ...);
}

template <class T>
class SumSchedules : public testing::Test {};
TYPED_TEST_SUITE(SumSchedules, real_types);

TYPED_TEST(SumSchedules, LaneAndSlotSumsWalkTheirSchedules) {
  // Schedules are template arguments, hence the index sequence; its length follows the array, so a
  // schedule added there is tested too.
  check_schedules<TypeParam>(std::make_index_sequence<std::size(schedules)>{});
}

}  // namespace
}  // namespace qel::test

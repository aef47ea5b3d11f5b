// Complex transforms in natural order. Between the first pass and stage 0 the data is interleaved,
// whatever the caller's layout, and every stage works in place.
#include "prim/mixed/drivers.h"
#include "prim/mixed/first_pass.h"

namespace qel::prim {
namespace {

/// In each block, position j of row k is multiplied by its twiddle, and then each column is
/// transformed.
template <class Radix, class R, class Dst>
[[gnu::noinline]] void combine_rows(Radix radix, const radix_stage<R>& stage, const complex<R>* src,
                                    Dst dst) {
  const index m = stage.sub_length, end = stage.block_count * radix.radix * m;
  const complex<R>* table = stage.twiddles.data();
  for_each_group<R>(0, m, [=](index j, auto live) QEL_LAMBDA {
    const auto times = twiddles_at<stage_use::natural>(radix, table, j);
    for_each_block(end, radix.radix * m, m < lanes<R>, [&](index first) QEL_LAMBDA {
      const index i = first + j;
      radix([&](int k) QEL_LAMBDA { return times(k, load_values(src + i + k * m, live)); },
            [=](int k, interleaved<R> y)
                QEL_LAMBDA { store_values(advanced(dst, i + k * m), y, live); });
    });
  });
}

template <class R, class Dst>
void twiddled_stage(direction way, const radix_stage<R>& stage, const complex<R>* src, Dst dst) {
  const auto frame = [&](auto radix) { combine_rows(radix, stage, src, dst); };
  if constexpr (std::is_pointer_v<Dst>)
    with_radix<scheme::chain, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16>(way, stage,
                                                                                  frame);
  else
    with_prime_radix<2, 4>(way, stage, frame);
}

/// Everything that comes before stage s of one sub-problem: its `radix` rows, at `rows`.
template <class R, class Src>
void transform_rows(direction way, const stage_plan<R>& plan, int s, Src src, complex<R>* rows) {
  if (!plan.recurses_at(s)) {
    first_pass(way, plan, src, rows);
    for (int inner = plan.last - 1; inner > s; --inner)
      twiddled_stage(way, plan[inner], rows, rows);
    return;
  }
  for (int k = 0; k < plan[s].radix; ++k, rows += plan[s].sub_length) {
    transform_rows(way, plan, s + 1, advanced(src, k * plan[s].stride), rows);
    twiddled_stage(way, plan[s + 1], rows, rows);
  }
}

}  // namespace

template <class R, class Src, class Dst>
void mixed_radix(direction way, const stage_plan<R>& plan, Src src, Dst dst, complex<R>* work) {
  complex<R>* rows = work;
  if constexpr (std::is_pointer_v<Dst>)
    if (src != dst) rows = dst;
  transform_rows(way, plan, 0, src, rows);
  twiddled_stage(way, plan[0], rows, dst);
}

QEL_BOTH_LAYOUTS(mixed_radix);

}  // namespace qel::prim

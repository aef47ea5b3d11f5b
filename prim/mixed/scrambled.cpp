// Complex transforms that never reorder. Forward, the stages run from the last factor down to stage
// 0 on ever shorter blocks, each with one set of twiddles; backward is the mirror image.
#include "prim/mixed/drivers.h"
#include "prim/mixed/radix.h"

namespace qel::prim {
namespace {

/// Forward, the twiddles come before the butterfly; backward, their conjugates after it.
template <class Radix>
QEL_INLINE void twiddled_butterfly(Radix radix, auto twiddle, auto load, auto store) {
  constexpr bool forward = Radix::way == direction::forward;
  const auto times = [=](bool applies, int k, auto x) QEL_LAMBDA {
    return applies && k != 0 ? twiddled<Radix::way>(twiddle(k), x) : x;
  };
  radix([=](int k) QEL_LAMBDA { return times(forward, k, load(k)); },
        [=](int k, auto y) QEL_LAMBDA { store(k, times(!forward, k, y)); });
}

/// A block is `radix` rows of `stride` values. Rows of one value are not worth a vector.
template <class Radix, class R>
[[gnu::noinline]] void transform_blocks(Radix radix, const radix_stage<R>& stage, range blocks,
                                        const complex<R>* src, complex<R>* dst) {
  const twiddle_layout layout = twiddle_layout::of(radix.radix, stage_use::scrambled);
  const index m = stage.stride;
  const complex<R>* table = stage.twiddles.data();
  for_each_block(blocks.size(), 1, m > 1 && m < lanes<R>, [&](index number) QEL_LAMBDA {
    const index b = blocks.begin + number;
    const auto twiddle = [=](int k) QEL_LAMBDA -> const auto& {
      return table[layout.place<R>(b, k)];
    };
    const index first = b * radix.radix * m;
    if (m == 1) {
      twiddled_butterfly(
          radix, twiddle, [=](int k) QEL_LAMBDA { return src[first + k]; },
          [=](int k, complex<R> y) QEL_LAMBDA { dst[first + k] = y; });
      return;
    }
    for_each_group<R>(first, first + m, [&](index i, auto live) QEL_LAMBDA {
      twiddled_butterfly(
          radix, [=](int k) QEL_LAMBDA { return simd::broadcast(twiddle(k)); },
          [=](int k) QEL_LAMBDA { return load_values(src + i + k * m, live); },
          [=](int k, interleaved<R> y) QEL_LAMBDA { store_values(dst + i + k * m, y, live); });
    });
  });
}

/// Stages 0 to s, on some blocks of stage s. Whichever stage comes first reads `src`.
template <class R>
void run_stages(direction way, const stage_plan<R>& plan, int s, range blocks,
                const complex<R>* src, complex<R>* dst) {
  const radix_stage<R>& stage = plan[s];
  const auto run_stage = [&](const complex<R>* from) {
    with_prime_radix<2, 4>(way, stage,
                           [&](auto radix) { transform_blocks(radix, stage, blocks, from, dst); });
  };
  if (s == 0) return run_stage(src);

  const bool forward = way == direction::forward;
  if (forward) run_stage(src);
  const range parts{blocks.begin * stage.radix, blocks.end * stage.radix};
  const bool depth_first = s >= 2 && stage.radix * stage.stride > breadth_first_points;
  const index together = depth_first ? 1 : parts.size();
  for (index part = parts.begin; part < parts.end; part += together)
    run_stages(way, plan, s - 1, {part, part + together}, forward ? dst : src, dst);
  if (!forward) run_stage(dst);
}

}  // namespace

template <class R>
void scrambled_mixed_radix(direction way, const stage_plan<R>& plan, const complex<R>* src,
                           complex<R>* dst) {
  run_stages(way, plan, plan.last, {0, 1}, src, dst);
}

QEL_BOTH_PRECISIONS(scrambled_mixed_radix);

}  // namespace qel::prim

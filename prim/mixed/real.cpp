// Real transforms of odd length. Every intermediate result is a row of half spectra in Perm order,
// so every pass reads and writes as many reals as the transform has. No stage works in place.
#include "prim/mixed/drivers.h"
#include "prim/mixed/first_pass.h"

namespace qel::prim {
namespace {

// The pass of the last factor: the first going forward, and the last going backward.

template <int Radix, class R>
void real_first_pass(const first_pass_walk& walk, const R* src, R* dst) {
  walk_first_pass<Radix>(walk, src, dst, [](std::array<simd::vec<R>, Radix> x) QEL_LAMBDA {
    const auto bins = kernels::real_forward<Radix>(x).bins;
    x[0] = bins[0].re;
    QEL_UNROLL for (int k = 1; k <= Radix / 2; ++k) {
      x[2 * k - 1] = bins[k].re;
      x[2 * k] = bins[k].im;
    }
    return x;
  });
}

template <int Radix, class R>
[[gnu::noinline]] void real_last_pass(const first_pass_walk& walk, const R* src, R* dst) {
  using V = simd::vec<R>;
  for (index i = 0; i < walk.count; i += V::lanes) {
    const index live = min<index>(V::lanes, walk.count - i);
    std::array<V, Radix> x;
    load_runs(src, walk.outputs + i, live, x);
    kernels::half_spectrum<V, Radix> spectrum;
    spectrum.bins[0] = {x[0], V{}};
    QEL_UNROLL for (int k = 1; k <= Radix / 2; ++k) spectrum.bins[k] = {x[2 * k - 1], x[2 * k]};
    x = kernels::real_backward(spectrum);
    if (!walk.inputs) {
      QEL_UNROLL for (int t = 0; t < Radix; ++t) store_values(dst + t * walk.step + i, x[t], live);
      continue;
    }
    alignas(V) R points[Radix][V::lanes];
    QEL_UNROLL for (int t = 0; t < Radix; ++t) simd::store(points[t], x[t]);
    for (index lane = 0; lane < live; ++lane) {
      R* first = dst + walk.inputs[i + lane];
      QEL_UNROLL for (int t = 0; t < Radix; ++t) first[t * walk.step] = points[t][lane];
    }
  }
}

template <class R>
void untwiddled_pass(direction way, const stage_plan<R>& plan, const R* src, R* dst) {
  const first_pass_walk walk(plan);
  with_prime_radix(way, plan[plan.last], [&]<class Radix>(Radix radix) {
    constexpr bool forward = Radix::way == direction::forward;
    if constexpr (is_generic<Radix>) {
      for (index i = 0; i < walk.count; ++i) {
        if (forward)
          direct_real_fwd(radix.matrix, {src + walk.input(i), walk.step}, dst + walk.outputs[i]);
        else
          direct_real_bwd(radix.matrix, src + walk.outputs[i], {dst + walk.input(i), walk.step});
      }
    } else if constexpr (forward) {
      real_first_pass<Radix::radix>(walk, src, dst);
    } else {
      real_last_pass<Radix::radix>(walk, src, dst);
    }
  });
}

// The twiddled stages.

/// A vector of frequencies of a half spectrum, from j on. The one with frequency 0, which has no
/// imaginary part in memory, is the `Head`.
template <class R, bool Head>
struct frequencies {
  index j, live;

  QEL_INLINE interleaved<R> load(const R* spectrum) const {
    if constexpr (!Head) return load_values(as_complex(spectrum + 2 * j - 1), live);
    const auto spread = [](int i) { return i == 1 ? simd::vec<R>::lanes : max(i - 1, 0); };
    return simd::as<complex<R>>(
        shuffle(load_values(spectrum, 2 * live - 1), simd::vec<R>{}, spread));
  }

  QEL_INLINE void store(R* spectrum, interleaved<R> v) const {
    if constexpr (!Head) return store_values(as_complex(spectrum + 2 * j - 1), v, live);
    const auto close_up = [](int i) { return i == 0 ? 0 : i + 1; };
    store_values(spectrum, shuffle(simd::as<R>(v), close_up), 2 * live - 1);
  }
};

/// Positions j of the `radix` short spectra of length h make the frequencies j + q h of the long
/// one. Those of its upper half are stored as the conjugates at (radix - q) h - j.
template <class Radix, class R, bool Head>
QEL_INLINE void real_butterflies(Radix radix, frequencies<R, Head> at, index h, const auto& times,
                                 const R* src, R* dst) {
  const frequencies<R, false> above{at.j, at.live};
  // Frequency f >= 1 is complex value f - 1 after the first real.
  const auto mirror = [=](int q) QEL_LAMBDA { return (radix.radix - q) * h - at.j - 1; };
  if constexpr (Radix::way == direction::forward) {
    radix([&](int t) QEL_LAMBDA { return times(t, at.load(src + t * h)); },
          [=](int q, interleaved<R> y) QEL_LAMBDA {
            if (q == 0) return at.store(dst, y);
            if (2 * q < radix.radix) return above.store(dst + 2 * q * h, y);
            store_descending(as_complex(dst + 1), mirror(q), conj(y), at.live);
          });
  } else {
    radix(
        [=](int q) QEL_LAMBDA {
          if (q == 0) return at.load(src);
          if (2 * q < radix.radix) return above.load(src + 2 * q * h);
          return conj(load_descending(as_complex(src + 1), mirror(q), at.live));
        },
        [&](int t, interleaved<R> y) QEL_LAMBDA { at.store(dst + t * h, times(t, y)); });
  }
}

template <class Radix, class R>
[[gnu::noinline]] void combine_spectra(Radix radix, const radix_stage<R>& stage, const R* src,
                                       R* dst) {
  const index h = stage.sub_length, positions = h / 2 + 1;
  const index end = stage.block_count * stage.length();
  const complex<R>* table = stage.twiddles.data();
  const auto in_all_blocks = [=](auto at) QEL_LAMBDA {
    const auto times = twiddles_at<stage_use::real>(radix, table, at.j);
    for (index i = 0; i < end; i += radix.radix * h)
      real_butterflies(radix, at, h, times, src + i, dst + i);
  };
  in_all_blocks(frequencies<R, true>{0, min<index>(lanes<R>, positions)});
  for (index j = lanes<R>; j < positions; j += lanes<R>)
    in_all_blocks(frequencies<R, false>{j, min<index>(lanes<R>, positions - j)});
}

template <class R>
void real_stage(direction way, const radix_stage<R>& stage, const R* src, R* dst) {
  with_prime_radix(way, stage, [&](auto radix) { combine_spectra(radix, stage, src, dst); });
}

// The sub-problem of stage s. Its rows are at the start of `scratch`; what follows them is for the
// recursion, or is the other array of the stages that run breadth first.

template <class R>
void forward_from(const stage_plan<R>& plan, int s, const R* src, R* dst, R* scratch) {
  constexpr direction way = direction::forward;
  const radix_stage<R>& stage = plan[s];
  R *rows = scratch, *spare = scratch + stage.length();
  if (plan.recurses_at(s)) {
    for (int k = 0; k < stage.radix; ++k)
      forward_from(plan, s + 1, src + k * stage.stride, rows + k * stage.sub_length, spare);
  } else {
    untwiddled_pass(way, plan, src, rows);
    for (int inner = plan.last - 1; inner > s; --inner, std::swap(rows, spare))
      real_stage(way, plan[inner], rows, spare);
  }
  real_stage(way, stage, rows, dst);
}

template <class R>
void backward_from(const stage_plan<R>& plan, int s, const R* src, R* dst, R* scratch) {
  constexpr direction way = direction::backward;
  const radix_stage<R>& stage = plan[s];
  R *rows = scratch, *spare = scratch + stage.length();
  real_stage(way, stage, src, rows);
  if (plan.recurses_at(s)) {
    for (int k = 0; k < stage.radix; ++k)
      backward_from(plan, s + 1, rows + k * stage.sub_length, dst + k * stage.stride, spare);
  } else {
    for (int inner = s + 1; inner < plan.last; ++inner, std::swap(rows, spare))
      real_stage(way, plan[inner], rows, spare);
    untwiddled_pass(way, plan, rows, dst);
  }
}

}  // namespace

template <class R>
void real_mixed_radix(direction way, const stage_plan<R>& plan, const R* src, R* dst, R* work) {
  (way == direction::forward ? forward_from<R> : backward_from<R>)(plan, 0, src, dst, work);
}

QEL_BOTH_PRECISIONS(real_mixed_radix);

}  // namespace qel::prim

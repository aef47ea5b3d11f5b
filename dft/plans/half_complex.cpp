// One long real vector of n = 2h points, through the complex transform of z[m] = x[2m] + i x[2m +
// 1]. With w = exp(-2 pi i k / n), s = Z[k] + conj(Z[h - k]) and t = i w (conj(Z[h - k]) - Z[k]),
//   X[k] = (s + t) / 2   and   X[h - k] = conj(s - t) / 2.
// Backward, the same step with -conj(w) and no halving turns X into 2 Z.
#include <array>
#include <cstring>

#include "dft/plans/passes.h"
#include "dft/plans/twiddles.h"

namespace qel::dft::plans {
namespace {

template <direction Way, class V>
QEL_INLINE std::array<V, 2> untangle(V low, V high, V w, auto half) {
  const V sum = low + conj(high), across = times_i(conj(high) - low);
  if constexpr (Way == direction::forward) {
    const V turned = mul(w, across);
    return {half * (sum + turned), conj(half * (sum - turned))};
  } else {
    const V turned = mul(conj(w), across);
    return {sum - turned, conj(sum + turned)};
  }
}

template <class R>
class half_complex_plan {
  using C = complex<R>;
  static constexpr index width = bundle_size<R>;

 public:
  static bool applies(const dft_descriptor& d) {
    return d.packed_format != dft_pack_format && d.packed_format != dft_perm_format &&
           d.ordering == dft_ordered && is_one_vector(d) && is_unscaled(d) && d.length0 % 2 == 0 &&
           d.length0 > 1024 * width;
  }

  dft_status build(dft_descriptor& d) {
    h_ = d.length0 / 2;
    const auto twiddle = [&](index i) { return root_of_unity(i + 1, d.length0); };
    return one_after_another(
        [&] {
          return half_.build(
              {.dim = contiguous(h_), .threads = d.thread_limit, .users = d.user_threads});
        },
        [&] { return tabulate(d, twiddles_, h_ / 2, twiddle); },
        [&] { limit_threads(d, half_.threads()); });
  }

  dft_status forward(const dft_descriptor& d, const R* in, C* out) const {
    if (!is_aligned(in) || !is_aligned(out)) return misaligned;
    const auto copy = [&](member me) {
      const range own = me.grouped_slice(h_, width);
      std::memcpy(out + own.begin, in + 2 * own.begin, own.size() * sizeof(C));
      return dft_ok;
    };
    return one_after_another(
        [&] {
          return in == as_reals(out) ? dft_ok : run(d.env->parallel_run_d, d.thread_count, copy);
        },
        [&] { return half_(direction::forward, out); },
        [&] {
          const C z = out[0];
          out[0] = {z.re + z.im, 0};
          out[h_] = {z.re - z.im, 0};
          return untangle_pairs<direction::forward>(d, out, out);
        });
  }

  dft_status backward(const dft_descriptor& d, const C* in, R* out) const {
    if (!is_aligned(in) || !is_aligned(out)) return misaligned;
    C* z = as_complex(out);
    z[0] = {in[0].re + in[h_].re, in[0].re - in[h_].re};
    if (is_in_place(d)) z[h_].re = 0;
    return one_after_another([&] { return untangle_pairs<direction::backward>(d, in, z); },
                             [&] { return half_(direction::backward, z); });
  }

 private:
  /// The answer that callers know for an array that does not start on a whole real.
  static constexpr dft_status misaligned = dft_out_of_memory;

  static bool is_aligned(const void* p) { return std::uintptr_t(p) % sizeof(R) == 0; }

  /// The pairs k and h - k, for 0 < k <= h / 2. `out` may be `in`.
  template <direction Way>
  dft_status untangle_pairs(const dft_descriptor& d, const C* in, C* out) const {
    return run(d.env->parallel_run_d, d.thread_count, [=, h = h_, w = twiddles_.data()](member me) {
      const range own = me.grouped_slice(h / 2, width);
      index k = own.begin + 1;
      for (; k + width <= own.end + 1; k += width) {
        const index mirror = h - k - (width - 1);
        const auto [low, high] = untangle<Way>(simd::load(in + k), reverse(simd::load(in + mirror)),
                                               simd::load(w + k - 1), interleaved<R>(0.5));
        simd::store(out + k, low);
        simd::store(out + mirror, reverse(high));
      }
      for (; k <= own.end; ++k) {
        const auto [low, high] = untangle<Way>(in[k], in[h - k], w[k - 1], R(0.5));
        out[k] = low;
        out[h - k] = high;
      }
      return dft_ok;
    });
  }

  index h_;
  pass<C> half_;
  heap_buffer<C> twiddles_;  ///< w, from k = 1.
};

}  // namespace

template <class T>
const dft_plan_candidate candidates<T>::half_complex_1d = candidate_of<T, half_complex_plan<T>>;
template const dft_plan_candidate candidates<float>::half_complex_1d;
template const dft_plan_candidate candidates<double>::half_complex_1d;

}  // namespace qel::dft::plans

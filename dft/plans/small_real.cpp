// Short real transforms that lie side by side, one in each lane of a vector. The n = 2h points are
// taken as z[j] = x[2j] + i x[2j + 1], with the real and the imaginary parts in separate vectors,
// and transformed in two passes of codelets; a last step, or backward a first, untangles the
// spectrum.
#include "dft/plans/factors.h"
#include "dft/plans/twiddles.h"
#include "prim/kernels/butterfly.h"
#include "prim/kernels/codelet_table.h"
#include "simd/transpose.h"

namespace qel::dft::plans {
namespace {

template <class R>
using lane_point = complex<simd::vec<R>>;

/// Point j has its real parts at data + j * stride, and its imaginary parts `gap` reals further.
template <class Real>
struct lane_points {
  using R = std::remove_const_t<Real>;
  Real* data;
  index stride = 2 * simd::vec<R>::lanes, gap = simd::vec<R>::lanes;

  QEL_INLINE lane_point<R> operator[](index j) const {
    return {simd::load(data + j * stride), simd::load(data + j * stride + gap)};
  }
  QEL_INLINE void operator()(index j, lane_point<R> z) const {
    simd::store(data + j * stride, z.re);
    simd::store(data + j * stride + gap, z.im);
  }
  /// The points first, first + step, ...
  lane_points every(index step, index first) const {
    return {data + first * stride, step * stride, gap};
  }
  operator lane_points<const R>() const { return {data, stride, gap}; }
};

template <int N, direction Way, class R>
void lane_codelet(const lane_points<const R>& in, const lane_points<R>& out) {
  prim::kernels::butterfly<N, Way, prim::kernels::scheme::pair>(in, lane_points<R>(out));
}

template <class R>
struct lane_codelets {
  using entry = void (*)(const lane_points<const R>&, const lane_points<R>&);
  static constexpr int longest = 16;
  template <int N, direction Way>
  static constexpr entry member = lane_codelet<N, Way, R>;
};

template <class R>
class small_real_plan {
  using C = complex<R>;
  using V = simd::vec<R>;
  static constexpr index longest_factor = lane_codelets<R>::longest;
  static constexpr index area = 2 * V::lanes * longest_factor * longest_factor;

 public:
  static bool applies(const dft_descriptor& d) {
    const index h = d.length0 / 2;
    return is_cce(d) && d.committed_rank == 1 && d.length0 <= 512 && d.length0 % 2 == 0 &&
           is_interleaved_batch(d) && d.transform_count % V::lanes == 0 && !is_in_place(d) &&
           h / divisor_near_root(h) <= longest_factor;
  }

  dft_status build(dft_descriptor& d) {
    h_ = d.length0 / 2;
    first_ = divisor_near_root(h_);
    second_ = h_ / first_;
    const auto twiddles = [&](direction way) {
      return tabulate(d, twiddles_[int(way)], h_, [&](index i) {
        const cdouble root = root_of_unity(i / second_ * (i % second_), h_);
        return double(committed_scale<R>(d, way)) * (way == direction::forward ? root : conj(root));
      });
    };
    const auto root = [&](index k) { return root_of_unity(k, 2 * h_); };
    const auto weight = [&](index k) { return 0.5 * (one<cdouble> - times_i(root(k))); };
    return first_failure(
        {twiddles(direction::forward), twiddles(direction::backward),
         tabulate(d, post_, ceil_div(h_, 2), weight),
         tabulate(d, pre_, ceil_div(h_, 2), [&](index k) { return times_i(conj(root(k))); })});
  }

  dft_status forward(const dft_descriptor& d, const R* in, C* out) const {
    return for_each_bundle(d, [&](index t) {
      half_transform(d, direction::forward, {in + t, 2 * d.in_stride0, d.in_stride0},
                     {as_reals(out + t), 2 * d.out_stride0});
      post_process(out + t, d.out_stride0);
    });
  }

  dft_status backward(const dft_descriptor& d, const C* in, R* out) const {
    return for_each_bundle(d, [&](index t) {
      alignas(V) R z[area];
      pre_process(in + t, d.in_stride0, {z});
      half_transform(d, direction::backward, {z}, {out + t, 2 * d.out_stride0, d.out_stride0});
    });
  }

 private:
  static lane_point<R> spread(C z) { return {V(z.re), V(z.im)}; }

  template <class Body>
  static dft_status for_each_bundle(const dft_descriptor& d, Body body) {
    return run(d.env->parallel_run_a, d.thread_count, [&](member me) {
      const range own = me.balanced_blocks(d.transform_count, V::lanes);
      for (index t = own.begin; t < own.end; t += V::lanes) body(t);
      return dft_ok;
    });
  }

  /// The twiddles carry the scale, so their first row can be skipped only if that is 1.
  void half_transform(const dft_descriptor& d, direction way, lane_points<const R> in,
                      lane_points<R> out) const {
    alignas(V) R storage[area];
    const lane_points<R> work{storage};
    const auto& codelets = codelet_table<lane_codelets<R>>(way);
    const C* twiddles = twiddles_[int(way)].data();
    const index first_twiddled = committed_scale<R>(d, way) == 1 ? second_ : 0;
    for (index j = 0; j < second_; ++j) {
      codelets[first_ - 1](in.every(second_, j), work.every(second_, j));
      for (index i = first_twiddled + j; i < h_; i += second_)
        work(i, mul(work[i], spread(twiddles[i])));
    }
    for (index k = 0; k < first_; ++k)
      codelets[second_ - 1](work.every(1, k * second_), out.every(first_, k));
  }

  /// From Z, in separate vectors, to X, interleaved in the same place.
  void post_process(C* data, index stride) const {
    const lane_points<R> z{as_reals(data), 2 * stride};
    const auto store = [=](index k, lane_point<R> x) QEL_LAMBDA {
      const auto [low, high] = simd::interleave(x);
      simd::store(data + k * stride, low);
      simd::store(data + k * stride + bundle_size<R>, high);
    };
    for (index k = 1; 2 * k < h_; ++k) {
      const auto low = z[k], high = conj(z[h_ - k]), share = mul(spread(post_[k]), low - high);
      store(k, high + share);
      store(h_ - k, conj(low - share));
    }
    if (h_ % 2 == 0) store(h_ / 2, conj(z[h_ / 2]));
    const auto ends = z[0];
    store(0, {ends.re + ends.im, V{}});
    store(h_, {ends.re - ends.im, V{}});
  }

  /// From X to 2 Z.
  void pre_process(const C* data, index stride, lane_points<R> z) const {
    const auto x = [=](index k) QEL_LAMBDA {
      const C* bin = data + k * stride;
      return simd::split(simd::load(bin), simd::load(bin + bundle_size<R>));
    };
    z(0, {x(0).re + x(h_).re, x(0).re - x(h_).re});
    for (index k = 1; 2 * k < h_; ++k) {
      const auto low = x(k), high = conj(x(h_ - k)), odd = mul(spread(pre_[k]), low - high);
      z(k, low + high + odd);
      z(h_ - k, conj(low + high - odd));
    }
    if (h_ % 2 == 0) z(h_ / 2, V(2) * conj(x(h_ / 2)));
  }

  index h_, first_, second_;
  heap_buffer<C> twiddles_[2];  ///< By direction: `first_` rows of `second_`.
  heap_buffer<C> post_, pre_;   ///< (1 - i w) / 2 and i conj(w), with w = exp(-2 pi i k / n).
};

}  // namespace

template <class T>
const dft_plan_candidate candidates<T>::small_1d = candidate_of<T, small_real_plan<T>>;
template const dft_plan_candidate candidates<float>::small_1d;
template const dft_plan_candidate candidates<double>::small_1d;

}  // namespace qel::dft::plans

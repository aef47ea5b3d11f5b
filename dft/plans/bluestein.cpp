// One vector of any length n, as a cyclic convolution whose length is a power of two:
//   X[j] = g[j] sum_k (x[k] g[k]) conj(g[j - k]),   with g[k] = exp(-pi i k^2 / n).
// Backward, g and the spectrum of the convolution's kernel are conjugated.
#include <limits>

#include "dft/plans/passes.h"
#include "dft/plans/twiddles.h"
#include "simd/gather.h"
#include "support/sweep.h"

namespace qel::dft::plans {
namespace {

template <class R>
class bluestein_plan {
  using C = complex<R>;

 public:
  static bool applies(const dft_descriptor& d) {
    return d.complex_storage == dft_complex_complex && d.ordering == dft_ordered &&
           is_one_vector(d) && is_unscaled(d) && !is_power_of_two(d.length0) &&
           (!is_real(d) || has_unpacked_spectrum(d));
  }

  dft_status build(dft_descriptor& d) {
    n_ = d.length0;
    if (n_ > std::numeric_limits<std::int32_t>::max() / 4) return dft_length_too_large;
    padded_ = power_of_two_from(2 * n_ - 1);
    const auto chirp = [&](index k) { return chirp_root(k, 2 * n_); };
    const auto kernel = [&](index k) {
      const index distance = min(k, padded_ - k);
      return distance < n_ ? 1 / double(padded_) * conj(widened(chirp_[distance])) : cdouble{};
    };
    return in_turn([&] { return inner_.build({.dim = contiguous(padded_), .threads = 0}); },
                   [&] { return tabulate(d, chirp_, n_, chirp); },
                   [&] { return tabulate(d, spectrum_, padded_, kernel); },
                   [&] { return inner_(direction::forward, spectrum_.data()); });
  }

  dft_status transform(const dft_descriptor& d, direction way, const C* in, C* out) const {
    return convolve(d, way, reader(in), n_, writer(out));
  }

  dft_status forward(const dft_descriptor& d, const R* in, C* out) const {
    const auto read = [=](index k, auto lanes) {
      return simd::assemble<C>([&](int i) { return C{in[k + i], 0}; }, lanes);
    };
    return convolve(d, direction::forward, read, n_ / 2 + 1, writer(out));
  }

  dft_status backward(const dft_descriptor& d, const C* in, R* out) const {
    const auto bin = [=, n = n_](index k) { return 2 * k <= n ? in[k] : conj(in[n - k]); };
    const auto read = [=](index k, auto lanes) {
      return simd::assemble<C>([&](int i) { return bin(k + i); }, lanes);
    };
    const auto write = [=](index k, interleaved<R> values, auto lanes) {
      simd::disassemble(
          values, [&](int i, C z) { out[k + i] = z.re; }, lanes);
    };
    return convolve(d, direction::backward, read, n_, write);
  }

 private:
  static cdouble widened(C z) { return {z.re, z.im}; }
  static auto reader(const C* x) {
    return [=](index k, auto lanes) QEL_LAMBDA { return simd::load(x + k, lanes); };
  }
  static auto writer(C* x) {
    return [=](index k, interleaved<R> v, auto lanes) QEL_LAMBDA { simd::store(x + k, v, lanes); };
  }

  /// Writes the products of `count` values and `factors`, which backward are conjugated.
  template <class Read, class Write>
  static dft_status multiply(const dft_descriptor& d, direction way, index count, Read read,
                             const C* factors, Write write) {
    return run(d.env->parallel_run_a, d.thread_count, [=](member me) {
      const range own = me.grouped_slice(count, bundle_size<R>);
      sweep<C>(own.begin, own.end, [=](index k, auto lanes) QEL_LAMBDA {
        const auto factor = simd::load(factors + k, lanes);
        write(k, mul(read(k, lanes), way == direction::forward ? factor : conj(factor)), lanes);
      });
      return dft_ok;
    });
  }

  template <class Read, class Write>
  dft_status convolve(const dft_descriptor& d, direction way, Read read, index results,
                      Write write) const {
    const work_buffer<C> buffer(padded_);
    C* work = buffer.data();
    if (!work) return dft_out_of_memory;
    const auto pad = [&](member me) {
      const range own = me.grouped_slice(padded_ - n_, bundle_size<R>);
      std::fill_n(work + n_ + own.begin, own.size(), C{});
      return dft_ok;
    };
    return in_turn(
        [&] { return multiply(d, way, n_, read, chirp_.data(), writer(work)); },
        [&] { return run(d.env->parallel_run_a, d.thread_count, pad); },
        [&] { return inner_(direction::forward, work); },
        [&] { return multiply(d, way, padded_, reader(work), spectrum_.data(), writer(work)); },
        [&] { return inner_(direction::backward, work); },
        [&] { return multiply(d, way, results, reader(work), chirp_.data(), write); });
  }

  index n_ = 0, padded_ = 0;
  pass<C> inner_;
  heap_buffer<C> chirp_;
  heap_buffer<C> spectrum_;  ///< Of conj(g), wrapped round and divided by the padded length.
};

}  // namespace

template <class T>
const dft_plan_candidate candidates<T>::bluestein_1d = candidate_of<T, bluestein_plan<real_t<T>>>;
template const dft_plan_candidate candidates<float>::bluestein_1d;
template const dft_plan_candidate candidates<double>::bluestein_1d;
template const dft_plan_candidate candidates<cfloat>::bluestein_1d;
template const dft_plan_candidate candidates<cdouble>::bluestein_1d;

}  // namespace qel::dft::plans

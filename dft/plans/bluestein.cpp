// One vector of any length n that is not a power of two, by a chirp convolution on a power of two
// m >= 2n - 1 from the engine's tables (prim/chirp.h), whose transforms are passes of descriptors.
// The data lead in every product, and real data enter as (x, 0), so that the real plans give the
// bits of the complex one (Plans.RealChirpsGiveTheBitsOfComplexOnes). Backward, the chirp and the
// spectrum of the convolution's kernel are conjugated.
//
// The record is {n, the pass of length m, m, the chirp block, the spectrum}. The block holds 2m
// values at a page boundary: the chirp wrapped round m values as the spectrum is made from it
// (c[m - k] = c[k], zeros between), then the spectrum F.
#include <algorithm>
#include <limits>
#include <numbers>

#include "dft/plans/passes.h"
#include "prim/chirp.h"
#include "qel/core/dft.h"
#include "simd/gather.h"

namespace qel::dft::plans {
namespace {

using prim::load_values, prim::store_values, prim::mask_of;

/// chirp[k] := exp(-pi i t / n), t = k^2 mod 2n, for k < n, from the core's sine and cosine of the
/// angle pi t / n, unreduced: t is carried from one k to the next, so no square is formed. Double
/// precision takes the angle as (pi t) / n; single precision takes q = t / n in floats, and then
/// q pi rounded to a float.
template <class R>
void fill_chirp(complex<R>* chirp, index n) {
  complex<R> root{1, 0};
  chirp[0] = conj(root);
  for (index k = 1, t = 1; k < n; t = (t + 2 * k + 1) % (2 * n), ++k) {
    if constexpr (is_single<R>) {
      const float q = float(t) / float(n);
      qel_serv_libm_sincosf(float(double(q) * std::numbers::pi), &root.im, &root.re);
    } else {
      qel_serv_libm_sincos(std::numbers::pi * double(t) / double(n), &root.im, &root.re);
    }
    chirp[k] = conj(root);
  }
}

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
    const index n = d.length0;
    // Single precision serves lengths below 2^31 only, where 2n - 1 still fits 32 bits.
    if (is_single<R> && n > std::numeric_limits<std::int32_t>::max()) return dft_length_too_large;
    const index m = prim::padded_length(n, prim::convolution_length::power_of_two);
    length_ = n;
    padded_ = m;
    return one_after_another(
        [&] { return inner_.build({.dim = contiguous(m), .threads = 0, .users = d.user_threads}); },
        [&] { return build_tables(); });
  }

  dft_status transform(const dft_descriptor& d, direction way, const C* in, C* out) const {
    return convolve(d, way, reader(in), length_, writer(out));
  }

  dft_status forward(const dft_descriptor& d, const R* in, C* out) const {
    const auto read = [=](index k, auto live) {
      return simd::assemble<C>([&](int i) { return C{in[k + i], 0}; }, mask_of<C>(live));
    };
    return convolve(d, direction::forward, read, length_ / 2 + 1, writer(out));
  }

  dft_status backward(const dft_descriptor& d, const C* in, R* out) const {
    const auto bin = [=, n = length_](index k) { return 2 * k <= n ? in[k] : conj(in[n - k]); };
    const auto read = [=](index k, auto live) {
      return simd::assemble<C>([&](int i) { return bin(k + i); }, mask_of<C>(live));
    };
    const auto write = [=](index k, interleaved<R> values, auto live) {
      simd::disassemble(
          values, [&](int i, C z) { out[k + i] = z.re; }, mask_of<C>(live));
    };
    return convolve(d, direction::backward, read, length_, write);
  }

 private:
  dft_status build_tables() {
    const index n = length_, m = padded_;
    chirp_ = heap_buffer<C>(2 * m, 4096);
    if (!chirp_) return dft_out_of_memory;
    C* chirp = chirp_.data();
    C* spectrum = chirp + m;
    spectrum_ = spectrum;
    fill_chirp(chirp, n);
    const auto forward = [&](C* values) { return inner_(direction::forward, values); };
    const dft_status status = prim::make_chirp_spectrum(n, m, chirp, spectrum, forward);
    std::fill(chirp + n, chirp + m - (n - 1), C{});
    std::reverse_copy(chirp + 1, chirp + n, chirp + m - (n - 1));
    return status;
  }

  static auto reader(const C* x) {
    return [=](index k, auto live) QEL_LAMBDA { return load_values(x + k, live); };
  }
  static auto writer(C* x) {
    return [=](index k, interleaved<R> v, auto live) QEL_LAMBDA { store_values(x + k, v, live); };
  }

  /// The element-wise steps run on the descriptor's threads, and the transforms as passes.
  template <class Read, class Write>
  dft_status convolve(const dft_descriptor& d, direction way, Read read, index results,
                      Write write) const {
    const index n = length_, m = padded_;
    const work_buffer<C> buffer(m, 4096);
    C* work = buffer.data();
    if (!work) return dft_out_of_memory;
    const bool conjugated = way == direction::backward;
    const C* chirp = chirp_.data();
    const C* spectrum = spectrum_;
    const auto factor = [=](const C* table, index k, auto live) QEL_LAMBDA {
      return conj_if(conjugated, load_values(table + k, live));
    };
    const auto each = [&](index begin, index end, auto body) {
      return run(d.env->parallel_run_a, d.thread_count, [&](member me) {
        const range own = me.grouped_slice(end - begin, bundle_size<R>);
        prim::for_each_group<R>(begin + own.begin, begin + own.end, body);
        return dft_ok;
      });
    };
    const auto by_chirp = [&](index k, auto live) QEL_LAMBDA {
      store_values(work + k, mul(read(k, live), factor(chirp, k, live)), live);
    };
    const auto pad = [&](index k, auto live)
                         QEL_LAMBDA { store_values(work + k, interleaved<R>{}, live); };
    const auto by_spectrum = [&](index k, auto live) QEL_LAMBDA {
      store_values(work + k, mul(load_values(work + k, live), factor(spectrum, k, live)), live);
    };
    const auto by_chirp_again = [&](index k, auto live) QEL_LAMBDA {
      write(k, mul(load_values(work + k, live), factor(chirp, k, live)), live);
    };
    return one_after_another([&] { return each(0, n, by_chirp); }, [&] { return each(n, m, pad); },
                             [&] { return inner_(direction::forward, work); },
                             [&] { return each(0, m, by_spectrum); },
                             [&] { return inner_(direction::backward, work); },
                             [&] { return each(0, results, by_chirp_again); });
  }

  index length_ = 0;
  pass<C> inner_;
  index padded_ = 0;
  heap_buffer<C> chirp_;
  const C* spectrum_ = nullptr;
};

static_assert(sizeof(bluestein_plan<double>) == 40);

}  // namespace

template <class T>
const dft_plan_candidate candidates<T>::bluestein_1d = candidate_of<T, bluestein_plan<real_t<T>>>;
template const dft_plan_candidate candidates<float>::bluestein_1d;
template const dft_plan_candidate candidates<double>::bluestein_1d;
template const dft_plan_candidate candidates<cfloat>::bluestein_1d;
template const dft_plan_candidate candidates<cdouble>::bluestein_1d;

}  // namespace qel::dft::plans

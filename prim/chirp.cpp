/*
 * Computes real transforms of length n as a convolution with a quadratic chirp, carried out at a
 * longer padded length. A successful build comes first, since the work size and both transforms
 * read the chirp table and nested plan it sets up. Each transform weights its input by the chirp
 * into work, convolves there and weights the result again. Both finish reading src before they
 * write dst.
 */
#include "prim/chirp.h"

#include "prim/dft_spec.h"

namespace qel::prim {

// A circular convolution of at least 2n - 1 points cannot wrap onto the n wanted outputs. Under
// the smooth rule n = 100 needs 199 and gets 200, while n = 5000 needs 9999, past the table, and
// falls through to a power of two.
index padded_length(index n, convolution_length rule) {
  static constexpr std::int16_t smooth[] = {
      128,  144,  160,  192,  200,  256,  288,  320,  384,  400,  512,  576,  640,  768,  800, 1024,
      1152, 1280, 1536, 1600, 2048, 2304, 2560, 3072, 3200, 4096, 4608, 5120, 6144, 6400, 8192};
  if (rule == convolution_length::smooth) {
    const auto* found = std::ranges::lower_bound(smooth, 2 * n - 1);
    if (found != std::end(smooth)) return *found;
  }
  return power_of_two_from(2 * n - 1);
}

template <class R>
status chirp_plan<R>::build(index n) {
  const index m = padded_length(n, convolution_length::smooth);
  const auto fill = [n](complex<R>* chirp) {
    const unit_roots roots(2 * n);
    if (!roots) return status::out_of_memory;
    // The roots repeat with period 2n, so the square is reduced first: n = 5, k = 4 gives 16 % 10
    // = 6.
    for (index k = 0; k < n; ++k) chirp[k] = roots.at<R>(k * k % (2 * n));
    return status::ok;
  };
  const auto forward = [&](complex<R>* spectrum) {
    dft_spec<R>* nested = nullptr;
    status result = dft_spec_init(&nested, form::interleaved, m, scale_flag::none);
    nested_.reset(nested);
    if (nested) result = dft_transform(direction::forward, spectrum, spectrum, nested, nullptr);
    return result;
  };
  return tables_.build(n, m, status::out_of_memory, fill, forward);
}

template <class R>
index chirp_plan<R>::work_size() const {
  return nested_->work_size + tables_.padded() * index{sizeof(complex<R>)} + alignment_slack;
}

/// The reals, held in both parts, are multiplied by each part of c.
template <class R>
void chirp_plan<R>::real_fwd(const R* src, R* dst, complex<R>* work) const {
  const index n = tables_.length();
  const complex<R>* c = tables_.chirp();
  for_each_group<R>(0, n, [&](index k, auto live) QEL_LAMBDA {
    const auto twice = load_values(split<const R>{src + k, src + k}, live);
    store_values(work + k, twice * load_values(c + k, live), live);
  });
  convolve(work);
  // dst[0] is the real part of output 0, and then the outputs 1 to n / 2 follow.
  const auto first = mul(load_values(c, index{1}), load_values(work, index{1}));
  store_values(dst, simd::split(first, first).re, index{1});
  for_each_group<R>(1, n / 2 + 1, [&](index k, auto live) QEL_LAMBDA {
    // Output k lands in dst[2k - 1] and dst[2k]; for n = 5, outputs 1 and 2 fill dst[1] to dst[4].
    store_values(as_complex(dst + 1) + (k - 1),
                 mul(load_values(c + k, live), load_values(work + k, live)), live);
  });
}

/// The real part of the forward transform of the conjugated spectrum.
template <class R>
void chirp_plan<R>::real_bwd(const R* src, R* dst, complex<R>* work) const {
  const index n = tables_.length();
  const complex<R>* c = tables_.chirp();
  work[0] = {src[0], 0};
  for_each_group<R>(1, n / 2 + 1, [&](index k, auto live) QEL_LAMBDA {
    const auto half = load_values(as_complex(src + 2 * k - 1), live);
    store_values(work + k, conj(half), live);
    // The mirrored half: for n = 5, inputs 1 and 2 go unconjugated to work[4] and work[3].
    store_descending(work, n - k, half, live);
  });
  for_each_group<R>(0, n, [&](index k, auto live) QEL_LAMBDA {
    store_values(work + k, mul(load_values(c + k, live), load_values(work + k, live)), live);
  });
  convolve(work);
  for_each_group<R>(0, n, [&](index k, auto live) QEL_LAMBDA {
    const auto y = mul(load_values(c + k, live), load_values(work + k, live));
    // The explicit count stores one real per complex value; a whole vector would write beyond this
    // group.
    store_values(dst + k, simd::split(y, y).re, count_of<R>(live));
  });
}

template class chirp_plan<float>;
template class chirp_plan<double>;

}  // namespace qel::prim

#include "prim/chirp.h"

#include "prim/dft_spec.h"

namespace qel::prim {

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
  const index m = padded_length(n, engine_complex.length);
  const auto fill = [n](complex<R>* chirp) {
    const unit_roots roots(2 * n);
    if (!roots) return status::out_of_memory;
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
  return convolution_.build(n, m, status::out_of_memory, fill, forward);
}

template <class R>
index chirp_plan<R>::work_size() const {
  return nested_->work_size + convolution_.padded() * index{sizeof(complex<R>)} + alignment_slack;
}

template <class R>
void chirp_plan<R>::real_fwd(const R* src, R* dst, complex<R>* work) const {
  const auto twice = [=](index k, auto live) QEL_LAMBDA {
    return load_values(split<const R>{src + k, src + k}, live);
  };
  // dst[0] is the real part of output 0, and then the outputs 1 to n / 2 follow.
  const auto write = [=](index k, interleaved<R> y, auto live) QEL_LAMBDA {
    if (k == 0)
      store_values(dst, simd::split(y, y).re, index{1});
    else
      store_values(as_complex(dst + 1) + (k - 1), y, live);
  };
  run<engine_real_forward>(direction::forward, twice, convolution_.length() / 2 + 1, write, work);
}

/// The real part of the forward transform of the conjugated spectrum.
template <class R>
void chirp_plan<R>::real_bwd(const R* src, R* dst, complex<R>* work) const {
  const index n = convolution_.length();
  work[0] = {src[0], 0};
  for_each_group<R>(1, n / 2 + 1, [&](index k, auto live) QEL_LAMBDA {
    const auto half = load_values(as_complex(src + 2 * k - 1), live);
    store_values(work + k, conj(half), live);
    store_descending(work, n - k, half, live);
  });
  const auto read = [=](index k, auto live) QEL_LAMBDA { return load_values(work + k, live); };
  const auto write = [=](index k, interleaved<R> y, auto live) QEL_LAMBDA {
    store_values(dst + k, simd::split(y, y).re, count_of<R>(live));
  };
  run<engine_real_backward>(direction::forward, read, n, write, work);
}

template class chirp_plan<float>;
template class chirp_plan<double>;

}  // namespace qel::prim

#include "prim/chirp.h"

#include "prim/dft_spec.h"

namespace qel::prim {
namespace {

index convolution_length(index n) {
  static constexpr std::int16_t smooth[] = {
      128,  144,  160,  192,  200,  256,  288,  320,  384,  400,  512,  576,  640,  768,  800, 1024,
      1152, 1280, 1536, 1600, 2048, 2304, 2560, 3072, 3200, 4096, 4608, 5120, 6144, 6400, 8192};
  const auto* found = std::ranges::lower_bound(smooth, 2 * n - 1);
  return found != std::end(smooth) ? *found : power_of_two_from(2 * n - 1);
}

/// False if memory is refused.
template <class R>
bool fill_chirp(complex<R>* chirp, index n) {
  const unit_roots roots(2 * n);
  if (!roots) return false;
  for (index k = 0; k < n; ++k) chirp[k] = roots.at<R>(k * k % (2 * n));
  return true;
}

}  // namespace

template <class R>
status chirp_plan<R>::build(index n) {
  n_ = n;
  padded_ = convolution_length(n);
  if (!reserve(chirp_, n) || !reserve(spectrum_, padded_) || !fill_chirp(chirp_.data(), n))
    return status::out_of_memory;

  complex<R>* spectrum = spectrum_.data();
  conj_copy(chirp_.data(), spectrum, n);
  zero(spectrum + n, padded_ - n);
  std::reverse_copy(spectrum + 1, spectrum + n, spectrum + padded_ - (n - 1));

  dft_spec<R>* nested = nullptr;
  status result = dft_spec_init(&nested, form::interleaved, padded_, scale_flag::none);
  nested_.reset(nested);
  if (nested) result = dft_transform(direction::forward, spectrum, spectrum, nested, nullptr);
  scale(1 / R(padded_), spectrum, padded_);
  return result;
}

template <class R>
index chirp_plan<R>::work_size() const {
  return nested_->work_size + padded_ * index{sizeof(complex<R>)} + alignment_slack;
}

template <class R>
void chirp_plan<R>::convolve(complex<R>* work) const {
  zero(work + n_, padded_ - n_);
  dft_transform(direction::forward, work, work, nested_.get(), work + padded_);
  mul_inplace(spectrum_.data(), work, padded_);
  dft_transform(direction::backward, work, work, nested_.get(), work + padded_);
}

template <class R>
void chirp_plan<R>::real_fwd(const R* src, R* dst, complex<R>* work) const {
  for_each_group<R>(0, n_, [&](index k, auto live) QEL_LAMBDA {
    const auto twice = load_values(split<const R>{src + k, src + k}, live);
    store_values(work + k, twice * chirp_at(k, live), live);
  });
  convolve(work);
  dst[0] = mul(chirp_[0], work[0]).re;
  mul3(work + 1, chirp_.data() + 1, as_complex(dst + 1), n_ / 2);
}

/// The real part of the forward transform of the conjugated spectrum.
template <class R>
void chirp_plan<R>::real_bwd(const R* src, R* dst, complex<R>* work) const {
  work[0] = {src[0], 0};
  for_each_group<R>(1, n_ / 2 + 1, [&](index k, auto live) QEL_LAMBDA {
    const auto half = load_values(as_complex(src + 2 * k - 1), live);
    store_values(work + k, conj(half), live);
    store_descending(work, n_ - k, half, live);
  });
  mul_inplace(chirp_.data(), work, n_);
  convolve(work);
  for_each_group<R>(0, n_, [&](index k, auto live) QEL_LAMBDA {
    const auto product = mul(chirp_at(k, live), load_values(work + k, live));
    store_values(dst + k, simd::split(product, product).re, count_of<R>(live));
  });
}

template class chirp_plan<float>;
template class chirp_plan<double>;

}  // namespace qel::prim

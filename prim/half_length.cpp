/*
 * Converts between the spectrum of a real sequence and that of the half-length complex one. The
 * tables from build hold one factor for each pair k and h - k, and combine_mirrors applies them to
 * both members at once. Entry 0 and, for even h, entry h / 2 are their own mirrors, so
 * post_process and pre_process treat them separately.
 */
#include "prim/half_length.h"

#include "prim/access.h"
#include "support/range.h"

namespace qel::prim {
namespace {

/// Walks from both ends towards the middle. For 0 < k < h - k, `combine` turns src[k] and
/// conj(src[h - k]) into dst[k] and conj(dst[h - k]).
template <class R, class Combine>
QEL_INLINE void combine_mirrors(const complex<R>* src, complex<R>* dst, index half,
                                const complex<R>* table, Combine combine) {
  // For half = 8 this pairs 1, 2, 3 with 7, 6, 5 and leaves 4 out; for half = 7 it pairs 1, 2, 3
  // with 6, 5, 4. Both sides are loaded before either is stored, which lets src and dst be the
  // same array.
  for_each_group<R>(1, (half + 1) / 2, [=](index k, auto live) QEL_LAMBDA {
    const auto [front, back] = combine(simd::load(table + k - 1), load_values(src + k, live),
                                       conj(load_descending(src, half - k, live)));
    store_values(dst + k, front, live);
    store_descending(dst, half - k, conj(back), live);
  });
}

}  // namespace

template <class R>
bool half_length_tables<R>::build(const unit_roots& roots) {
  half_ = roots.size() / 2;
  // Rounded up because combine_mirrors loads whole vectors of factors, even for a last group that
  // is only partly live.
  const index entries = round_up((half_ - 1) / 2, lanes<R>);
  if (!reserve(post_, entries) || !reserve(pre_, entries)) return false;
  for (index k = 1; k <= entries; ++k) {
    const complex<R> w = roots.at<R>(k);
    post_[k - 1] = {R(0.5 + 0.5 * w.im), R(-0.5) * w.re};
    pre_[k - 1] = {w.im, w.re};
  }
  return true;
}

template <class R>
void half_length_tables<R>::post_process(complex<R>* data) const {
  data[0] = {data[0].re + data[0].im, data[0].re - data[0].im};
  combine_mirrors(data, data, half_, post_.data(), [](auto factor, auto a, auto b) QEL_LAMBDA {
    const auto share = mul(factor, a - b);
    return std::array{b + share, a - share};
  });
  // At k = h / 2, w^k is -i and A[k] is 0, so only conj(Z[h / 2]) remains.
  if (half_ % 2 == 0) data[half_ / 2] = conj(data[half_ / 2]);
}

template <class R>
void half_length_tables<R>::pre_process(const R* src, R last, complex<R>* dst) const {
  const complex<R>* spectrum = as_complex(src);
  // Both values are read before dst[0] is written, so this holds in place, where `last` may have
  // come from src[1].
  dst[0] = {src[0] + last, src[0] - last};
  combine_mirrors(spectrum, dst, half_, pre_.data(), [](auto factor, auto a, auto b) QEL_LAMBDA {
    const auto even = a + b, odd = mul(factor, a - b);
    return std::array{even + odd, even - odd};
  });
  if (half_ % 2 == 0) dst[half_ / 2] = R(2) * conj(spectrum[half_ / 2]);
}

template class half_length_tables<float>;
template class half_length_tables<double>;

}  // namespace qel::prim

// Linear convolution of real sequences: by direct sums, by one transform, or by overlap-save.
#include <span>

#include "prim/fft/fft_spec.h"
#include "support/range.h"

namespace qel::prim {
namespace {

constexpr index direct_below_outputs = 256, direct_below_taps = 300;
/// Direct sums take the signal in blocks of this many values.
constexpr index signal_block = 4096;

template <class R>
using sequence = std::span<const R>;

/// z[n] += signal[n - k] kernel[k], as one fused chain over rising k, for the `Width` vectors of
/// outputs from `first` on.
template <int Width, class R>
void accumulate_tile(sequence<R> signal, sequence<R> kernel, R* z, index first) {
  using V = simd::vec<R>;
  const index size = std::ssize(signal), taps = std::ssize(kernel), end = first + Width * V::lanes;
  const auto outputs = [&](int v) {
    return simd::up_to<R>(size + taps - 1 - first - v * V::lanes);
  };
  std::array<V, Width> sums;
  QEL_UNROLL for (int v = 0; v < Width; ++v) {
    sums[v] = simd::load(z + first + v * V::lanes, outputs(v));
  }

  const auto add_taps = [&](range some, auto present) QEL_LAMBDA {
    for (index k = some.begin; k < some.end; ++k) {
      QEL_UNROLL for (int v = 0; v < Width; ++v) {
        const index at = first + v * V::lanes - k;
        const auto mask = present(at);
        sums[v] =
            simd::fma_where(mask, simd::load(signal.data() + at, mask), V(kernel[k]), sums[v]);
      }
    }
  };
  const auto inside = [=](index at) { return simd::up_to<R>(size - at) & !simd::up_to<R>(-at); };
  // Only the first and the last taps that reach the tile hang over an end of the signal.
  const range reaching{max<index>(0, first + 1 - size), min(taps, end)};
  const index whole_from = std::clamp(end - size, reaching.begin, reaching.end);
  const index whole_to = std::clamp(first + 1, whole_from, reaching.end);
  add_taps({reaching.begin, whole_from}, inside);
  add_taps({whole_from, whole_to}, [](index) { return simd::whole{}; });
  add_taps({whole_to, reaching.end}, inside);

  QEL_UNROLL for (int v = 0; v < Width; ++v) {
    simd::store(z + first + v * V::lanes, sums[v], outputs(v));
  }
}

template <class R>
void convolve_directly(sequence<R> signal, sequence<R> kernel, R* z) {
  constexpr int width = 8;
  constexpr index tile = width * simd::vec<R>::lanes;
  const index overhang = std::ssize(kernel) - 1;
  zero(z, overhang);
  for (index start = 0; start < std::ssize(signal); start += signal_block) {
    const index count = min(signal_block, std::ssize(signal) - start);
    zero(z + start + overhang, count);
    for (index first = 0; first < count + overhang; first += tile)
      accumulate_tile<width>(signal.subspan(start, count), kernel, z + start, first);
  }
}

/// Cyclic convolutions with one kernel, at a length that is a power of two.
template <class R>
class cyclic_filter {
 public:
  status build(sequence<R> kernel, index least_length) {
    length_ = power_of_two_from(least_length);
    fft_spec<R>* spec = nullptr;
    const status result = fft_spec_init(&spec, form::real, log2_of(length_), scale_flag::backward);
    if (result != status::ok) return result;
    spec_.reset(spec);
    if (!reserve(arrays_, 2 * length_ + spec->work_size / index{sizeof(R)}))
      return status::out_of_memory;
    transform_padded(kernel, arrays_.data());
    return status::ok;
  }

  index length() const { return length_; }

  /// The result lasts until the next call.
  const R* apply(sequence<R> segment) {
    R* x = arrays_.data() + length_;
    transform_padded(segment, x);
    mul_perm(arrays_.data(), x, length_);
    real_fft_bwd(packing::perm, x, x, *spec_, work());
    return x;
  }

 private:
  complex<R>* work() const { return as_complex(arrays_.data() + 2 * length_); }

  void transform_padded(sequence<R> values, R* x) {
    copy(values.data(), x, std::ssize(values));
    zero(x + values.size(), length_ - std::ssize(values));
    real_fft_fwd(x, x, *spec_, work());
  }

  index length_ = 0;
  owned<fft_spec<R>> spec_;
  block<R> arrays_;  ///< The kernel's spectrum, a segment, and the transforms' work.
};

template <class R>
status convolve_at_once(sequence<R> signal, sequence<R> kernel, R* z, index total) {
  cyclic_filter<R> filter;
  const status result = filter.build(signal, total);
  return result == status::ok ? copy(filter.apply(kernel), z, total) : result;
}

/// Each segment but the first starts with the history that its outputs need, and drops as many
/// results, which the cyclic wrap has spoiled.
template <class R>
status overlap_save(sequence<R> signal, sequence<R> kernel, R* z, index total) {
  cyclic_filter<R> filter;
  if (const status s = filter.build(kernel, 4 * std::ssize(kernel)); s != status::ok) return s;
  const index overlap = std::ssize(kernel) - 1, yield = filter.length() - overlap;
  for (index first = 0; first < total; first += yield) {
    const index history = first == 0 ? 0 : overlap;
    const range taken{first - history, min(first + yield, std::ssize(signal))};
    const R* results = filter.apply(signal.subspan(taken.begin, taken.size()));
    copy(results + history, z + first, min(yield, total - first));
  }
  return status::ok;
}

}  // namespace

template <class R>
status conv(const R* x, std::int32_t x_length, const R* y, std::int32_t y_length, R* z) {
  if (const status s = check_arrays(min(x_length, y_length), x, y, z); s != status::ok) return s;
  sequence<R> signal(x, x_length), kernel(y, y_length);
  if (x_length < y_length) std::swap(signal, kernel);
  const index taps = std::ssize(kernel), total = std::ssize(signal) + taps - 1;
  if (total < direct_below_outputs || taps < direct_below_taps) {
    convolve_directly(signal, kernel, z);
    return status::ok;
  }
  return std::ssize(signal) < 3 * taps ? convolve_at_once(signal, kernel, z, total)
                                       : overlap_save(signal, kernel, z, total);
}

QEL_BOTH_PRECISIONS(conv);

}  // namespace qel::prim

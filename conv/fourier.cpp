// The full result as a cyclic convolution of operands that are padded with zeros: two forward
// transforms, a product of spectra, and a backward transform.
#include <algorithm>

#include "conv/passes.h"
#include "conv/roads.h"
#include "qel/core/dfti.h"

namespace qel::conv {
namespace {

/// The more dimensions there are, the less padding each can afford.
extents transform_lengths(int rank, extents shape) {
  for (int d = 0; d < rank; ++d)
    shape[d] = rank <= 2 ? power_of_two_from(shape[d])
                         : round_up(shape[d], rank == 3   ? 4
                                              : rank == 4 ? 2
                                                          : 1);
  return shape;
}

/// An operand padded with zeros, and its spectrum. A complex transform works in place, also for
/// real values; only the real one has an array for each.
template <class A>
class padded_operand {
 public:
  padded_operand(int rank, const extents& lengths) : spectrum_(rank, lengths) {
    if (real_domain()) reals_ = work_array<A>(rank, lengths);
  }

  explicit operator bool() const { return spectrum_ && (reals_ || !real_domain()); }
  bool real_domain() const { return !is_complex<A> && spectrum_ && spectrum_.rank == 2; }
  const box<complex<real_t<A>>>& spectrum() const { return spectrum_; }

  /// The part of the spectrum that the forward transform writes and the backward one reads: a
  /// real transform keeps the first n / 2 + 1 values of each row of n.
  box<complex<real_t<A>>> written() const {
    if (!real_domain()) return spectrum_;
    extents half = spectrum_.shape;
    half[0] = half[0] / 2 + 1;
    return spectrum_.corner(half);
  }

  box<A> signal() const {
    if constexpr (is_complex<A>)
      return spectrum_;
    else
      return real_domain() ? box<A>(reals_) : parts_of(spectrum_).re;
  }

  template <class T>
  void pack(const box<const T>& operand) const {
    // A real transform writes its spectrum before anything reads it. Real values in a complex
    // array leave the imaginary parts between them, which the copy does not write.
    if (real_domain() || is_complex<A>) return copy_padded(signal(), operand, workers::team);
    zero(spectrum_);
    copy(signal().corner(operand.shape), operand, workers::team);
  }

 private:
  work_array<complex<real_t<A>>> spectrum_;
  work_array<A> reals_;
};

/// A failure here shows at the commit.
template <class R>
dfti_handle describe(const box<complex<R>>& array, bool real_domain) {
  constexpr auto create_1d =
      is_single<R> ? qel_dft_dfticreatedescriptor_s_1d : qel_dft_dfticreatedescriptor_d_1d;
  constexpr auto create_md =
      is_single<R> ? qel_dft_dfticreatedescriptor_s_md : qel_dft_dfticreatedescriptor_d_md;
  const int32_t domain = real_domain ? dft_real_domain : dft_complex_domain;
  extents slowest_first;
  std::reverse_copy(array.shape.begin(), array.shape.begin() + array.rank, slowest_first.begin());

  dfti_handle handle = nullptr;
  if (array.rank == 1)
    create_1d(&handle, domain, array.shape[0]);
  else
    create_md(&handle, domain, array.rank, slowest_first.data());
  if (real_domain) {
    qel_dft_dftisetvalue(handle, dfti_placement, dft_not_in_place);
    qel_dft_dftisetvalue(handle, dfti_packed_format, dft_cce_format);
    qel_dft_dftisetvalue(handle, dfti_conjugate_even_storage, dft_complex_complex);
  }
  qel_dft_dftisetvalue(handle, dfti_backward_scale, 1.0 / double(array.count()));
  return handle;
}

bool succeeded(dft_status status) { return qel_dft_dftierrorclass(status, dfti_no_error) != 0; }

/// The signal of b becomes the cyclic convolution of x and y, padded into a and b.
template <class A, class T>
bool convolve_cyclically(const padded_operand<A>& a, const box<const T>& x,
                         const padded_operand<A>& b, const box<const T>& y) {
  dfti_handle handle = describe(a.spectrum(), a.real_domain());
  // Each operand is packed just before its transform, which then finds it in the cache.
  const auto forward = [&](const padded_operand<A>& u, const box<const T>& operand) {
    u.pack(operand);
    return succeeded(qel_dft_dfticomputeforward(handle, u.signal().origin, u.spectrum().origin));
  };
  bool done = succeeded(qel_dft_dfticommitdescriptor(handle)) && forward(a, x) && forward(b, y);
  if (done) {
    multiply_spectra(a.written(), b.written());
    done = succeeded(qel_dft_dfticomputebackward(handle, b.spectrum().origin, b.signal().origin));
  }
  return succeeded(qel_dft_dftifreedescriptor(&handle)) && done;
}

/// Hands the linear convolution of x and y, of the shape `full`, to `deliver` as a view of the
/// transform's array.
template <class T, class A, class Deliver>
conv_status_code convolve_block(const box<const T>& x, const box<const T>& y, const extents& full,
                                Deliver deliver) {
  const int rank = x.rank;
  const extents lengths = transform_lengths(rank, full);
  const padded_operand<A> a(rank, lengths), b(rank, lengths);
  if (!a || !b) return conv_no_work_memory;
  if (!convolve_cyclically(a, x, b, y)) return conv_transform_failed;
  deliver(box<const A>(b.signal().corner(full)));
  return conv_ok;
}

/// The block of a line whose convolution with `taps` values just fills twice their transform.
index block_length(index taps) { return 2 * power_of_two_from(taps) - taps + 1; }

bool worth_cutting(index length, index taps) { return taps >= 3 && block_length(taps) < length; }

/// One dimension: a long operand meets a short one block by block, and the results overlap.
template <class T, class A>
conv_status_code overlap_add(const box<const T>& x, const box<const T>& y, const box<A>& full) {
  const bool cuts_y = y.shape[0] > x.shape[0];
  const index taps = std::min(x.shape[0], y.shape[0]), length = std::max(x.shape[0], y.shape[0]);
  if (!worth_cutting(length, taps))
    return convolve_block<T, A>(
        x, y, full.shape, [&](const box<const A>& result) { copy(full, result, workers::team); });

  std::fill_n(full.origin, full.shape[0], A{});
  for (index begin = 0; begin < length; begin += block_length(taps)) {
    const range block{begin, std::min(begin + block_length(taps), length)};
    const box<A> part = full.cut({begin, block.end + taps - 1});
    const conv_status_code status =
        convolve_block<T, A>(cuts_y ? x : x.cut(block), cuts_y ? y.cut(block) : y, part.shape,
                             [&](const box<const A>& result) { add(part, result, workers::team); });
    if (status != conv_ok) return status;
  }
  return conv_ok;
}

}  // namespace

template <class T, class A>
conv_status_code by_fourier(const problem<T>& task) {
  // Blocks of a line overlap, and are summed before the window is taken; a single block's
  // window is taken from the transform's array itself.
  if (task.z.rank > 1)
    return convolve_block<T, A>(
        task.convolved_x(), task.y, task.full_shape(),
        [&](const box<const A>& result) { copy(task.z, task.window_of(result), workers::team); });
  const work_array<A> full(task.z.rank, task.full_shape());
  if (!full) return conv_no_work_memory;
  const conv_status_code status = overlap_add(task.convolved_x(), task.y, full);
  if (status == conv_ok) copy(task.z, task.window_of(full), workers::team);
  return status;
}

#define QEL_INSTANCE(T, A) template conv_status_code by_fourier<T, A>(const problem<T>&);
QEL_CONV_TYPES(QEL_INSTANCE)

}  // namespace qel::conv

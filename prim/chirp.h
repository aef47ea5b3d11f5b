// A transform of any length n as a cyclic convolution of a length m >= 2n - 1 that transforms well:
//   X[j] = c[j] sum_k (x[k] c[k]) conj(c[j - k]),   with c[k] = exp(-pi i k^2 / n).
// The spectrum F of the convolution's kernel, conj(c) wrapped round and divided by m, is made once.
// A transform then multiplies by c, transforms forward, multiplies by F, transforms backward and
// multiplies by c again. The engine and the descriptor's plans make the tables alike, and each lays
// them out as its record does and writes these steps itself, since they round and form the
// backward transform differently.
#pragma once

#include "prim/access.h"

namespace qel::prim {

enum class convolution_length {
  smooth,        ///< From a table of lengths with factors 2, 3 and 5, then powers of two.
  power_of_two,  ///< The power of two from 2n - 1 on.
};

index padded_length(index n, convolution_length rule);

/// The spectrum F of m values from the n values of the chirp: conj(c) wrapped round, transformed
/// in place by `forward(F)`, which answers a status, and divided by m. Answers that status.
template <class R, class Forward>
QEL_INLINE auto make_chirp_spectrum(index n, index m, const complex<R>* chirp, complex<R>* spectrum,
                                    Forward forward) {
  for (index k = 0; k < n; ++k) spectrum[k] = conj(chirp[k]);
  std::fill(spectrum + n, spectrum + m, complex<R>{});
  std::reverse_copy(spectrum + 1, spectrum + n, spectrum + m - (n - 1));
  const auto status = forward(spectrum);
  scale(1 / R(m), spectrum, m);
  return status;
}

/// The chirp c and the spectrum F, as two arrays of n and m values. `Table` is the owning array of
/// the caller's memory.
template <class R, template <class> class Table>
class chirp_tables {
  using C = complex<R>;

 public:
  index length() const { return n_; }
  index padded() const { return m_; }
  const C* chirp() const { return chirp_.data(); }
  const C* spectrum() const { return spectrum_.data(); }

  /// `fill(c)` writes the n values of the chirp, and `forward(x)` transforms m values in place;
  /// each answers a status. The answer is `refused` or the first failure.
  template <class Status, class Fill, class Forward>
  Status build(index n, index m, Status refused, Fill fill, Forward forward) {
    n_ = n;
    m_ = m;
    chirp_ = Table<C>(n);
    spectrum_ = Table<C>(m);
    if (!chirp_ || !spectrum_) return refused;
    if (const Status failure = fill(chirp_.data()); failure != Status{}) return failure;
    return make_chirp_spectrum(n, m, chirp_.data(), spectrum_.data(), forward);
  }

 private:
  index n_ = 0, m_ = 0;
  Table<C> chirp_;
  Table<C> spectrum_;
};

/// The engine's road for lengths that neither factor nor are short. The work area holds m values,
/// and after them the work of the nested transforms. Its products round as the engine's
/// element-wise ones do: complex data lead the chirp, and the tables lead all else.
template <class R>
class chirp_plan {
 public:
  [[nodiscard]] status build(index n);
  index work_size() const;

  template <class Src, class Dst>
  void transform(direction way, Src src, Dst dst, complex<R>* work) const {
    const index n = tables_.length();
    const complex<R>* c = tables_.chirp();
    for_each_group<R>(0, n, [&](index k, auto live) QEL_LAMBDA {
      store_values(work + k, mul(load_values(advanced(src, k), live), load_values(c + k, live)),
                   live);
    });
    convolve(work);
    // Output j of the backward transform is output n - j of the forward one, to the bit
    // (Transforms.ChirpsBackwardAreTheForwardReversed), so output 0 is written on its own.
    const auto out = [&](index k, auto live) QEL_LAMBDA {
      const auto y = mul(load_values(work + k, live), load_values(c + k, live));
      if (way == direction::backward && k > 0)
        store_descending(dst, n - k, y, live);
      else
        store_values(advanced(dst, k), y, live);
    };
    for_each_group<R>(0, 1, out);
    for_each_group<R>(1, n, out);
  }

  /// Odd n, to and from Perm order.
  void real_fwd(const R* src, R* dst, complex<R>* work) const;
  void real_bwd(const R* src, R* dst, complex<R>* work) const;

 private:
  /// work[0, m) := the cyclic convolution of work[0, n) with conj(c).
  QEL_INLINE void convolve(complex<R>* work) const {
    const index m = tables_.padded();
    const complex<R>* spectrum = tables_.spectrum();
    for_each_group<R>(tables_.length(), m, [&](index k, auto live) QEL_LAMBDA {
      store_values(work + k, interleaved<R>{}, live);
    });
    dft_transform(direction::forward, work, work, nested_.get(), work + m);
    for_each_group<R>(0, m, [&](index k, auto live) QEL_LAMBDA {
      store_values(work + k, mul(load_values(spectrum + k, live), load_values(work + k, live)),
                   live);
    });
    dft_transform(direction::backward, work, work, nested_.get(), work + m);
  }

  chirp_tables<R, block> tables_;
  owned<dft_spec<R>> nested_;
};

}  // namespace qel::prim

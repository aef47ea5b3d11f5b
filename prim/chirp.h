// A transform of any length n as a cyclic convolution of a length m >= 2n - 1 that transforms well:
//   X[j] = c[j] sum_k (x[k] c[k]) conj(c[j - k]),   with c[k] = exp(-pi i k^2 / n).
// The spectrum F of the convolution's kernel, conj(c) wrapped round and divided by m, is made once.
// A transform then multiplies by c, transforms forward, multiplies by F, transforms backward and
// multiplies by c again. The engine and the descriptor's plans both run this text; where they round
// differently, or form the backward transform differently, is a row of `chirp_rounding`.
#pragma once

#include "prim/access.h"

namespace qel::prim {

/// How the three products of a transform are formed. In a complex product the leading factor's
/// imaginary part is rounded first; `by_parts` multiplies a real value, held in both parts, by
/// each part of the factor.
enum class chirp_product { data_leads, factor_leads, by_parts };

enum class chirp_backward {
  conjugates,  ///< Multiplies by conj(c) and conj(F) instead of c and F.
  reversal,    ///< Computes the forward transform, and reverses the outputs 1 to n - 1.
};

enum class convolution_length {
  smooth,        ///< From a table of lengths with factors 2, 3 and 5, then powers of two.
  power_of_two,  ///< The power of two from 2n - 1 on.
};

/// Output 0 of a reversal row is written on its own, since reversal leaves it in place.
struct chirp_rounding {
  convolution_length length;
  chirp_product before, spectrum, after;
  chirp_backward backward;
};

// clang-format off
/// The engine's complex transforms, interleaved or split, round as its element-wise products do:
/// the data lead, and the spectrum leads. Backward is the forward transform reversed, to the bit
/// (Transforms.ChirpsBackwardAreTheForwardReversed).
inline constexpr chirp_rounding engine_complex = {convolution_length::smooth,
    chirp_product::data_leads, chirp_product::factor_leads, chirp_product::data_leads,
    chirp_backward::reversal};
/// The engine's odd real lengths multiply their reals by parts, and in place by the tables: the
/// factor leads. Backward runs forward, on the conjugated spectrum.
inline constexpr chirp_rounding engine_real_forward = {convolution_length::smooth,
    chirp_product::by_parts, chirp_product::factor_leads, chirp_product::factor_leads,
    chirp_backward::reversal};
inline constexpr chirp_rounding engine_real_backward = {convolution_length::smooth,
    chirp_product::factor_leads, chirp_product::factor_leads, chirp_product::factor_leads,
    chirp_backward::reversal};
/// The descriptor's plans, whose data always lead. Real data enter as (x, 0), so that the real
/// plans give the bits of the complex one (Plans.RealChirpsGiveTheBitsOfComplexOnes).
inline constexpr chirp_rounding descriptor_plans = {convolution_length::power_of_two,
    chirp_product::data_leads, chirp_product::data_leads, chirp_product::data_leads,
    chirp_backward::conjugates};
// clang-format on

index padded_length(index n, convolution_length rule);

/// `Table` is the owning array of the caller's memory.
template <class R, template <class> class Table>
class chirp_convolution {
  using C = complex<R>;

 public:
  index length() const { return n_; }
  index padded() const { return m_; }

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
    C* spectrum = spectrum_.data();
    for (index k = 0; k < n; ++k) spectrum[k] = conj(chirp_[k]);
    std::fill(spectrum + n, spectrum + m, C{});
    std::reverse_copy(spectrum + 1, spectrum + n, spectrum + m - (n - 1));
    const Status status = forward(spectrum);
    scale(1 / R(m), spectrum, m);
    return status;
  }

  /// work[0, m) := the cyclic convolution, and then `write(k, y, live)` for the outputs y from k
  /// on, k < `results`, in rising order. `read(k, live)` gives the inputs from k on, k < n.
  /// `each(begin, end, part)` calls `part(from, to)` on pieces that cover [begin, end), possibly
  /// at once, and answers a status; `inner(way, x)` transforms m values in place. The answer is the
  /// first failure, and then nothing more is written.
  template <chirp_rounding Rounding, class Each, class Inner, class Read, class Write>
  auto transform(direction way, Each each, Inner inner, Read read, index results, Write write,
                 C* work) const {
    const bool conjugated =
        Rounding.backward == chirp_backward::conjugates && way == direction::backward;
    constexpr bool first_apart = Rounding.backward == chirp_backward::reversal;
    const bool reverse = first_apart && way == direction::backward;
    const C* chirp = chirp_.data();
    const C* spectrum = spectrum_.data();
    const auto factor = [=](const C* table, index k, auto live) QEL_LAMBDA {
      return conj_if(conjugated, load_values(table + k, live));
    };
    const auto pre = [=](index from, index to) {
      for_each_group<R>(from, to, [&](index k, auto live) QEL_LAMBDA {
        store_values(work + k, product<Rounding.before>(read(k, live), factor(chirp, k, live)),
                     live);
      });
    };
    const auto pad = [=](index from, index to) {
      for_each_group<R>(from, to, [&](index k, auto live) QEL_LAMBDA {
        store_values(work + k, interleaved<R>{}, live);
      });
    };
    const auto by_spectrum = [=](index from, index to) {
      for_each_group<R>(from, to, [&](index k, auto live) QEL_LAMBDA {
        store_values(
            work + k,
            product<Rounding.spectrum>(load_values(work + k, live), factor(spectrum, k, live)),
            live);
      });
    };
    const auto post = [=, n = n_](index from, index to) {
      for_each_group<R>(from, to, [&](index k, auto live) QEL_LAMBDA {
        const auto y = product<Rounding.after>(load_values(work + k, live), factor(chirp, k, live));
        // Output j of the backward transform is output n - j of the forward one.
        if (reverse && k > 0)
          write(n + 1 - k - count_of<R>(live), reversed(y, live), live);
        else
          write(k, y, live);
      });
    };
    using Status = decltype(inner(way, work));
    Status failure{};
    const auto attempt = [&](auto step) {
      if (failure == Status{}) failure = step();
    };
    attempt([&] { return each(0, n_, pre); });
    attempt([&] { return each(n_, m_, pad); });
    attempt([&] { return inner(direction::forward, work); });
    attempt([&] { return each(0, m_, by_spectrum); });
    attempt([&] { return inner(direction::backward, work); });
    if (failure != Status{}) return failure;
    if (!first_apart) return each(0, results, post);
    post(0, 1);
    return each(1, results, post);
  }

 private:
  template <chirp_product Product>
  static QEL_INLINE interleaved<R> product(interleaved<R> data, interleaved<R> factor) {
    if constexpr (Product == chirp_product::data_leads)
      return mul(data, factor);
    else if constexpr (Product == chirp_product::factor_leads)
      return mul(factor, data);
    else
      return data * factor;
  }

  index n_ = 0, m_ = 0;
  Table<C> chirp_;
  Table<C> spectrum_;
};

/// The engine's road for lengths that neither factor nor are short. The work area holds m values,
/// and after them the work of the nested transforms.
template <class R>
class chirp_plan {
 public:
  [[nodiscard]] status build(index n);
  index work_size() const;

  template <class Src, class Dst>
  void transform(direction way, Src src, Dst dst, complex<R>* work) const {
    const auto read = [=](index k, auto live)
                          QEL_LAMBDA { return load_values(advanced(src, k), live); };
    const auto write = [=](index k, interleaved<R> y, auto live)
                           QEL_LAMBDA { store_values(advanced(dst, k), y, live); };
    run<engine_complex>(way, read, convolution_.length(), write, work);
  }

  /// Odd n, to and from Perm order.
  void real_fwd(const R* src, R* dst, complex<R>* work) const;
  void real_bwd(const R* src, R* dst, complex<R>* work) const;

 private:
  /// On the calling thread. With a work area, the nested transforms cannot fail.
  template <chirp_rounding Rounding, class Read, class Write>
  void run(direction way, Read read, index results, Write write, complex<R>* work) const {
    const auto each = [](index begin, index end, auto part) {
      if (begin < end) part(begin, end);
      return status::ok;
    };
    const auto nested = [&](direction pass, complex<R>* x) {
      return dft_transform(pass, x, x, nested_.get(), work + convolution_.padded());
    };
    convolution_.template transform<Rounding>(way, each, nested, read, results, write, work);
  }

  chirp_convolution<R, block> convolution_;
  owned<dft_spec<R>> nested_;
};

}  // namespace qel::prim

// The kernels of the six transform types. Each folds the n values in place with the committed
// tables, runs one real Fourier transform of length n in the Perm layout, and unfolds:
//
//   type 0  f[k] = 2 sum_j f_j sin(pi jk/n), k = 1..n-1                     (DST-I, both ways)
//   type 1  f[k] = f_0 + (-1)^k f_n + 2 sum_(j=1..n-1) f_j cos(pi jk/n)    (DCT-I, both ways)
//   type 2  DCT-III forward, DCT-II backward, both times 2
//   type 3  DST-III forward, DST-II backward, both times 2
//   type 4  2 DCT-IV: the type 3 kernels between weights and running sums
//   type 5  2 DST-IV: the type 2 kernels between weights and running sums
//
// Perm layout of a spectrum X of length n: X0, [X(n/2) for even n], then Re, Im of X1, X2, ...;
// pair k sits at 2k for even n and at 2k-1 for odd n. A kernel returns a status: done, or
// transform_failed or zero_divisor after reporting them.
#pragma once

#include <cmath>

#include "pde/trig/diagnostics.h"

namespace qel::pde {

enum class way { forward, backward };

/// One unscaled real transform in place, reported when it fails.
template <class R>
index real_fourier(way w, void** handle, R* x, const index* ints) {
  dfti_handle* d = descriptor_of(handle);
  index failure;
  if constexpr (is_single<R>)
    failure = w == way::forward ? qel_dft_dfti_compute_forward_s(d, x)
                                : qel_dft_dfti_compute_backward_s(d, x);
  else
    failure = w == way::forward ? qel_dft_dfti_compute_forward_d(d, x)
                                : qel_dft_dfti_compute_backward_d(d, x);
  if (failure == 0) return done;
  report_fourier_failure<R>(failure, ints);
  return transform_failed;
}

template <class R>
index zero_divisor_met(const index* ints) {
  trig_report<R>(zero_table_entry, ints, nullptr);
  return zero_divisor;
}

/// The Perm position of pair k >= 1, and the number of pairs.
inline index pair_at(index n, index k) { return n % 2 == 0 ? 2 * k : 2 * k - 1; }
inline index pairs_of(index n) { return (n - 1) / 2; }

/// Table views: rotation pair k >= 1 and the sines at the half steps, from position `sines`.
template <class R>
struct tables {
  const R* t;
  R cos(index k) const { return t[2 * k - 2]; }
  R sin(index k) const { return t[2 * k - 1]; }
};

enum class rotation { forward, conjugate };

/// Times e^(-i theta_k) on every pair, (c a + s b, c b - s a), or by its conjugate,
/// (c a + s b, s a - c b): each a fused step onto the rounded other product.
template <rotation Turn, class R>
void rotate(R* x, index n, tables<R> t) {
  for (index k = 1; k <= pairs_of(n); ++k) {
    R& re = x[pair_at(n, k)];
    R& im = x[pair_at(n, k) + 1];
    const R a = re, b = im, c = t.cos(k), s = t.sin(k);
    re = std::fma(c, a, s * b);
    im = Turn == rotation::forward ? std::fma(c, b, -(s * a)) : std::fma(a, s, -(c * b));
  }
}

// Types 0 and 1.

template <class R>
index trig_type0(R* x, void** handle, const index* ints, const R* t) {
  const index n = ints[size];
  x[0] = 0;
  for (index k = 1; k <= n / 2; ++k) {
    const R u = x[k], v = x[n - k], product = (2 * t[k - 1]) * (u + v), d = u - v;
    x[k] = product + d;
    x[n - k] = product - d;
  }
  if (const index failed = real_fourier(way::forward, handle, x, ints)) return failed;
  // Running sums of the real parts; the odd-indexed results are the sums, the even ones -Im.
  R a = R(0.5) * x[0];
  if (n % 2 == 0) {
    x[0] = 0;
    x[1] = a;
    for (index m = 1; m < n / 2; ++m) {
      const R re = x[2 * m], im = x[2 * m + 1];
      a = a + re;
      x[2 * m] = -im;
      x[2 * m + 1] = a;
    }
  } else {
    R re = x[1];  // Re X_m, read before its element takes the sum
    x[0] = 0;
    x[1] = a;
    for (index m = 1; m <= n / 2; ++m) {
      x[2 * m] = -x[2 * m];
      if (2 * m + 1 < n) {
        const R next = x[2 * m + 1];
        a = a + re;
        x[2 * m + 1] = a;
        re = next;
      }
    }
  }
  return done;
}

/// The sum b runs down k in double and up in single; the order fixes its rounding.
template <class R>
index trig_type1(R* x, void** handle, const index* ints, const R* table) {
  const index n = ints[size];
  const tables<R> t{table};
  R b = x[0] - x[n];
  x[0] = x[0] + x[n];
  const auto pair = [&](index k) {
    const R u = x[k], v = x[n - k], d = 2 * (u - v), s = u + v, sine = t.sin(k);
    x[k] = std::fma(-sine, d, s);
    x[n - k] = std::fma(sine, d, s);
    b = std::fma(t.cos(k), d, b);
  };
  if constexpr (is_single<R>)
    for (index k = 1; k <= n / 2; ++k) pair(k);
  else
    for (index k = n / 2; k >= 1; --k) pair(k);
  if (const index failed = real_fourier(way::forward, handle, x, ints)) return failed;
  R a = b;
  if (n % 2 == 0) {
    x[n] = x[1];
    x[1] = b;
    for (index k = 1; k < n / 2; ++k) x[2 * k + 1] = a = a - x[2 * k + 1];
  } else {
    for (index k = 1; k <= n / 2; ++k) x[2 * k] = a = a - x[2 * k];
    for (index j = n; j >= 2; --j) x[j] = x[j - 1];
    x[1] = b;
  }
  return done;
}

// Types 2 and 5: the cosine transform of the half steps and the sine transform of the quarter
// steps share their folds; the latter's unfold constants are doubled.

struct half_cosine_policy {
  index sines;                     ///< Where the half-step sines start, in multiples of n.
  double sum, difference, middle;  ///< Constants of the forward unfold.
};
inline constexpr half_cosine_policy cosine_half_steps{1, 0.5, 0.25, 1};  // type 2
inline constexpr half_cosine_policy sine_quarter_steps{2, 1, 0.5, 2};    // type 5

/// Unscaled DCT-III (type 2), or the core of the forward DST-IV (type 5).
template <class R>
index forward_half_cosine(R* x, void** handle, const index* ints, const R* table,
                          half_cosine_policy p) {
  const index n = ints[size], half = n / 2;
  const R* sines = table + p.sines * n;
  if (n % 2 == 0) {
    const R last = x[n - 1];
    for (index j = n - 1; j >= 3; j -= 2) x[j] = x[j - 2] - x[j];
    x[1] = 2 * last;
  } else {
    R above = 0;  // x[2m+1] as it came in, with x[n] taken as 0
    for (index m = half; m >= 1; --m) {
      const R even = x[2 * m], odd = x[2 * m - 1];
      x[2 * m] = odd - above;
      x[2 * m - 1] = even;
      above = odd;
    }
  }
  rotate<rotation::forward>(x, n, tables<R>{table});
  if (const index failed = real_fourier(way::backward, handle, x, ints)) return failed;
  const R sum = R(p.sum), difference = R(p.difference);
  R high = x[0];  // y_n stands for y_0
  for (index k = 0; k < half; ++k) {
    const R h = sines[k];
    if (h == 0) return zero_divisor_met<R>(ints);
    const R low = x[k + 1], next_high = x[n - 1 - k];
    const R mean = sum * (low + high), slope = (difference * (high - low)) / h;
    x[k] = mean + slope;
    x[n - 1 - k] = mean - slope;
    high = next_high;
  }
  if (n % 2) x[half] = R(p.middle) * high;
  return done;
}

/// Unscaled DCT-II (type 2), or the core of the backward DST-IV (type 5).
template <class R>
index backward_half_cosine(R* x, void** handle, const index* ints, const R* table,
                           half_cosine_policy p) {
  const index n = ints[size], half = n / 2;
  const R* sines = table + p.sines * n;
  for (index k = 0; k < half; ++k) {
    const R u = x[k], v = x[n - 1 - k], t = (2 * sines[k]) * (u - v), s = u + v;
    x[k] = s + t;
    x[n - 1 - k] = s - t;
  }
  if (n % 2) x[half] = 2 * x[half];
  if (const index failed = real_fourier(way::forward, handle, x, ints)) return failed;
  rotate<rotation::conjugate>(x, n, tables<R>{table});
  if (n % 2 == 0) {
    R r = R(0.5) * x[1];
    for (index j = n - 1; j >= 3; j -= 2) {
      const R old = x[j];
      x[j] = r;
      r = r + old;
    }
    x[1] = r;
  } else {
    R r = 0;
    for (index m = half; m >= 1; --m) {
      r = r + x[2 * m];
      x[2 * m] = x[2 * m - 1];
      x[2 * m - 1] = r;
    }
  }
  return done;
}

// Types 3 and 4: the sine transform of the half steps and the cosine transform of the quarter
// steps.

struct half_sine_policy {
  index sines;
  double sum, difference, middle;  ///< Constants of the forward unfold.
};
inline constexpr half_sine_policy sine_half_steps{1, 0.25, 0.5, 0.5};  // type 3
inline constexpr half_sine_policy cosine_quarter_steps{2, 0.5, 1, 1};  // type 4

/// Unscaled 2 DST-III (type 3), or the core of the forward DCT-IV (type 4).
template <class R>
index forward_half_sine(R* x, void** handle, const index* ints, const R* table,
                        half_sine_policy p) {
  const index n = ints[size], half = n / 2;
  const R* sines = table + p.sines * n;
  const R last = x[n - 1];
  for (index k = pairs_of(n); k >= 1; --k) {
    const index at = pair_at(n, k);
    const R re = x[2 * k] - x[2 * k - 2], im = x[2 * k - 1];
    x[at] = re;
    x[at + 1] = im;
  }
  x[0] = 2 * x[0];
  if (n % 2 == 0) x[1] = last;
  rotate<rotation::conjugate>(x, n, tables<R>{table});
  if (const index failed = real_fourier(way::backward, handle, x, ints)) return failed;
  if (n % 2) x[half] = R(p.middle) * x[half];
  const R sum = R(p.sum), difference = R(p.difference);
  for (index i = 0; i < half; ++i) {
    const R w = sines[i];
    if (w == 0) return zero_divisor_met<R>(ints);
    const R a = x[i], b = x[n - 1 - i], q = (sum * (a + b)) / w, h = difference * (a - b);
    x[i] = q + h;
    x[n - 1 - i] = q - h;
  }
  return done;
}

/// Unscaled 2 DST-II (type 3), or the core of the backward DCT-IV (type 4).
template <class R>
index backward_half_sine(R* x, void** handle, const index* ints, const R* table,
                         half_sine_policy p) {
  const index n = ints[size], half = n / 2;
  const R* sines = table + p.sines * n;
  const tables<R> t{table};
  for (index i = 0; i < half; ++i) {
    const R a = x[i], b = x[n - 1 - i], product = (2 * sines[i]) * (a + b), d = a - b;
    x[i] = product + d;
    x[n - 1 - i] = product - d;
  }
  if (n % 2) x[half] = 4 * x[half];
  if (const index failed = real_fourier(way::forward, handle, x, ints)) return failed;
  const R top = x[1];
  R y = R(0.5) * x[0];
  x[0] = y;
  for (index k = 1; k <= pairs_of(n); ++k) {
    const index at = pair_at(n, k);
    const R re = x[at], im = x[at + 1], c = t.cos(k), s = t.sin(k);
    x[2 * k - 1] = s * re - c * im;
    x[2 * k] = y = y + (c * re + s * im);
  }
  if (n % 2 == 0) x[n - 1] = top;
  return done;
}

// Types 4 and 5 around those cores; T[n+j] are the quarter-step weights.

template <class R>
index forward_quarter_cosine(R* x, void** handle, const index* ints, const R* table) {
  const index n = ints[size];
  for (index j = 0; j + 1 < n; ++j) x[j] = x[j] - x[j + 1];
  x[n - 1] = 2 * x[n - 1];
  if (const index failed = forward_half_sine(x, handle, ints, table, cosine_quarter_steps))
    return failed;
  for (index j = 0; j < n; ++j) x[j] = x[j] / (4 * table[n + j]);
  return done;
}

template <class R>
index backward_quarter_cosine(R* x, void** handle, const index* ints, const R* table) {
  const index n = ints[size];
  for (index j = 0; j < n; ++j) x[j] = x[j] * table[n + j];
  if (const index failed = backward_half_sine(x, handle, ints, table, cosine_quarter_steps))
    return failed;
  for (index j = n - 2; j >= 0; --j) x[j] = 2 * x[j] + x[j + 1];
  return done;
}

template <class R>
index forward_quarter_sine(R* x, void** handle, const index* ints, const R* table) {
  const index n = ints[size];
  for (index i = n - 1; i >= 1; --i) x[i] = x[i] - x[i - 1];
  x[0] = 2 * x[0];
  if (const index failed = forward_half_cosine(x, handle, ints, table, sine_quarter_steps))
    return failed;
  for (index j = 0; j < n; ++j) x[j] = x[j] / (4 * table[n + j]);
  return done;
}

template <class R>
index backward_quarter_sine(R* x, void** handle, const index* ints, const R* table) {
  const index n = ints[size];
  for (index j = 0; j < n; ++j) x[j] = x[j] * table[n + j];
  if (const index failed = backward_half_cosine(x, handle, ints, table, sine_quarter_steps))
    return failed;
  R t = x[0];
  for (index i = 1; i < n; ++i) x[i] = t = t + 2 * x[i];
  return done;
}

}  // namespace qel::pde

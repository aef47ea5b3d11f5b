// One trigonometric transform through the exported routines, with arrays of exactly the stated
// lengths, and the closed sums that its results must match.
#pragma once

#include <cmath>
#include <numbers>
#include <vector>

#include "qel/pde.h"
#include "tests/support/check.h"

namespace qel::test {

/// The length of the real array that the type needs.
inline index table_length(index n, index kind) {
  // Rounds down for odd n: n = 9 gives m = 4, so type 4 needs 2 * 9 + 4 + 2 = 24 elements.
  const index m = n / 2;
  if (kind == 0) return m + 2;
  if (kind == 1) return 2 * m + 2;
  return kind <= 3 ? n + m + 2 : 2 * n + m + 2;
}

// Owns the state that the routines share between calls: the handle, both parameter arrays and the
// last status. The constructor runs init, and a test may then change ints or reals before it
// commits. The data array stays with the caller and is passed to each call.
template <class R>
struct trig {
  // The filler -7 makes an element that init leaves unwritten stand out, where a zero could pass
  // for a setting.
  trig(index n, index kind) : ints(11, -7), reals(table_length(n, kind), R(-7)) {
    by_type<R>(qel_pdett_avx512_kor_s_init_trig_transform,
               qel_pdett_avx512_kor_d_init_trig_transform, 0,
               0)(&n, &kind, ints.data(), reals.data(), &stat);
  }
  // A null handle means there is nothing to free, as after a successful release or when no
  // descriptor was made.
  ~trig() {
    if (handle) qel_pdett_avx512_kor_free_trig_transform(&handle, ints.data(), &stat);
  }
  // A copy would hold the same handle, and both destructors would free it.
  trig(const trig&) = delete;
  trig& operator=(const trig&) = delete;

  index commit(guarded_array<R>& f) {
    by_type<R>(qel_pdett_avx512_kor_s_commit_trig_transform,
               qel_pdett_avx512_kor_d_commit_trig_transform, 0,
               0)(f.data(), &handle, ints.data(), reals.data(), &stat);
    return stat;
  }
  index forward(guarded_array<R>& f) {
    by_type<R>(qel_pdett_avx512_kor_s_forward_trig_transform,
               qel_pdett_avx512_kor_d_forward_trig_transform, 0,
               0)(f.data(), &handle, ints.data(), reals.data(), &stat);
    return stat;
  }
  index backward(guarded_array<R>& f) {
    by_type<R>(qel_pdett_avx512_kor_s_backward_trig_transform,
               qel_pdett_avx512_kor_d_backward_trig_transform, 0,
               0)(f.data(), &handle, ints.data(), reals.data(), &stat);
    return stat;
  }
  index release() {
    qel_pdett_avx512_kor_free_trig_transform(&handle, ints.data(), &stat);
    return stat;
  }

  guarded_array<index> ints;
  guarded_array<R> reals;
  void* handle = nullptr;
  // Starts at a value other than 0, so a first call that wrote no status would not look like
  // success.
  index stat = -1;
};

enum class way { forward, backward };

/// The unscaled result of a kernel on f[0..n] (raw data: type 3 from element 0), as closed sums.
template <class R>
std::vector<long double> closed_sums(index kind, way w, const guarded_array<R>& f) {
  // f must hold n + 1 elements, also for the types that leave f[n] alone.
  const index n = f.size() - 1;
  const long double pi = std::numbers::pi_v<long double>;
  // Starting from a copy means that an element no case below assigns is expected to keep its input
  // value.
  std::vector<long double> y(f.begin(), f.end());
  // Both limits are included. Each factor is widened before the product, so the reference is not
  // rounded to R.
  const auto sum = [&](index from, index to, auto term) {
    long double s = 0;
    for (index j = from; j <= to; ++j) s += (long double)f[j] * term(j);
    return s;
  };
  const bool fw = w == way::forward;
  for (index k = 0; k <= n; ++k) {
    const long double kk = k;
    switch (kind) {
      case 0:
        // f[n] keeps its value and f[0] becomes zero: {5, 1, 7} gives {0, 2, 7}.
        if (k > 0 && k < n)
          y[k] = 2 * sum(1, n - 1, [&](index j) { return sinl(pi * j * kk / n); });
        if (k == 0) y[0] = 0;
        break;
      case 1:
        // The two ends count once and the inner terms twice: {1, 2, 3} gives 1 + 3 + 4 = 8, then 1
        // - 3 + 0 = -2, then 1 + 3 - 4 = 0.
        y[k] = f[0] + (k % 2 ? -1.0L : 1.0L) * f[n] +
               2 * sum(1, n - 1, [&](index j) { return cosl(pi * j * kk / n); });
        break;
      case 2:
        if (k == n) break;
        y[k] =
            fw ? f[0] + 2 * sum(1, n - 1,
                                [&](index j) { return cosl(pi * j * (2 * kk + 1) / (2 * n)); })
               : 2 * sum(0, n - 1, [&](index j) { return cosl(pi * (2 * j + 1) * kk / (2 * n)); });
        break;
      case 3:
        if (k == n) break;
        // In the forward sum the term j = n - 1 has the sine of (2k + 1) pi / 2, which is 1 or -1
        // by turns; it stands apart because it counts once, not twice.
        y[k] =
            fw ? (k % 2 ? -1.0L : 1.0L) * f[n - 1] +
                     2 * sum(0, n - 2,
                             [&](index j) { return sinl(pi * (j + 1) * (2 * kk + 1) / (2 * n)); })
               : 2 * sum(0, n - 1,
                         [&](index j) { return sinl(pi * (2 * j + 1) * (kk + 1) / (2 * n)); });
        break;
      default:
        if (k == n) break;
        // The direction plays no part here: for types 4 and 5 both ways have the same unscaled
        // sum.
        y[k] = 2 * sum(0, n - 1, [&](index j) {
                 const long double angle = pi * (2 * j + 1) * (2 * kk + 1) / (4 * n);
                 return kind == 4 ? cosl(angle) : sinl(angle);
               });
    }
  }
  return y;
}

}  // namespace qel::test

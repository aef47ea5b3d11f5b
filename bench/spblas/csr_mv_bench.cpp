/*
 * Times compressed-row matrix-vector products: with the whole matrix, with its transpose, and with
 * a matrix of which one triangle is stored. `multiply` turns the kernels' all-pointer call into a
 * function of x and y. `general`, `transposed` and `mirrored` each pair such a call with a plain
 * loop of the same meaning and leave the run to `race_plain_loop`. The matrices are zero-based
 * throughout, while row slices count from 1 and include their end.
 */
#include "bench/support/race.h"
#include "bench/support/sparse_matrices.h"
#include "qel/spblas.h"

namespace qel::bench {
namespace {

/// y := op(A) x over the rows from `first` to `last`.
template <class T, class I, class Kernel>
void multiply(Kernel* kernel, const csr_matrix<T, I>& a, I first, I last, const T* x, T* y) {
  // The same n is passed for rows and columns, so the matrix must be square. With beta zero the
  // result replaces y, and callers need not clear it.
  const I n = a.rows();
  const T beta{};
  kernel(&first, &last, &n, &n, &one<T>, a.values.data(), a.columns.data(), a.pointers.data(),
         a.pointers.data() + 1, x, y, &beta);
}

template <class T, class I>
void general(race& race, auto* kernel, const csr_matrix<T, I>& a) {
  race_plain_loop(
      race, a, [&](const T* x, T* y) { multiply(kernel, a, I{1}, a.rows(), x, y); },
      [&](const T* x, T* y) { plain_csr_product(a, x, y); });
}

/// Two slices and their reduction, against a loop that does the same.
void transposed(race& race, const csr_matrix<double>& a) {
  const int n = a.rows(), first = 1, parts = 2;
  // A transposed product scatters each row over all of y, so the second slice needs a vector of
  // its own. Both contenders share this one, and each sets it anew before adding it to y.
  array<double> partial(n);
  const auto ours = [&](const double* x, double* y) {
    multiply(qel_spblas_lp64_avx512_kor_dcsr0tg__c__mvout_par, a, 1, n / 2, x, y);
    multiply(qel_spblas_lp64_avx512_kor_dcsr0tg__c__mvout_par, a, n / 2 + 1, n, x, partial.data());
    qel_spblas_lp64_avx512_kor_dsplit_par(&first, &n, &parts, &n, partial.data(), y);
  };
  race_plain_loop(race, a, ours, [&](const double* x, double* y) {
    std::fill_n(y, n, 0.0);
    std::ranges::fill(partial, 0.0);
    for (index i = 0; i < n; ++i) {
      // The same split as the kernels' slices: for n = 1,000,000, zero-based rows 0 to 499,999 are
      // their rows 1 to 500,000.
      double* target = i < n / 2 ? y : partial.data();
      const double factor = x[i];
      for (index k = a.pointers[i]; k < a.pointers[i + 1]; ++k)
        target[a.columns[k]] = fma(a.values[k], factor, target[a.columns[k]]);
    }
    for (index i = 0; i < n; ++i) y[i] += partial[i];
  });
}

enum class mirror { symmetric, hermitian, skew };

/// A product with the lower triangle of `a`.
template <mirror Mirror, class T>
void mirrored(race& race, auto* kernel, const csr_matrix<T>& a) {
  constexpr bool skew = Mirror == mirror::skew;
  const auto ours = [&](const T* x, T* y) { multiply(kernel, a, 1, a.rows(), x, y); };
  race_plain_loop(race, a, ours, [&](const T* x, T* y) {
    std::fill_n(y, a.rows(), T{});
    for (index i = 0; i < a.rows(); ++i) {
      // The mirror of a skew entry is its negative, so x[i] is negated once instead of every
      // value.
      const T factor = skew ? -x[i] : x[i];
      T sum{};
      for (index k = a.pointers[i]; k < a.pointers[i + 1]; ++k) {
        const index j = a.columns[k];
        const T value = a.values[k];
        // `!skew` adds 1 to the bound and lets the diagonal in: for i = 7, j = 7 passes 7 < 8 but
        // fails 7 < 7 when skew. The second test is strict, so the diagonal is not mirrored.
        if (j < i + !skew) sum = add_product(value, x[j], sum);
        if (j < i)
          y[j] = add_product(Mirror == mirror::hermitian ? conj(value) : value, factor, y[j]);
      }
      y[i] += sum;
    }
  });
}

/// `a` without its diagonal.
template <class T, class I>
csr_matrix<T, I> strictly_lower(const csr_matrix<T, I>& a) {
  csr_matrix<T, I> lower;
  for (I i = 0; i < a.rows(); ++i) {
    for (I k = a.pointers[i]; k < a.pointers[i + 1]; ++k)
      if (a.columns[k] < i) {
        lower.columns.push_back(a.columns[k]);
        lower.values.push_back(a.values[k]);
      }
    // Only row ends are appended, so the leading 0 has to come from the default-constructed
    // matrix. Row 0 keeps nothing and appends another 0.
    lower.pointers.push_back(I(lower.columns.size()));
  }
  return lower;
}

// Both grids have a million rows: 1000 x 1000 points in the plane and 100 x 100 x 100 in the cube.
const cases csr_mv([] {
  using enum stencil;
  add("csr_mv/d 5-point 10^6", [](race& race) {
    general(race, qel_spblas_lp64_avx512_kor_dcsr0ng__c__mvout_par,
            stencil_matrix<double>(five_points, 1000));
  });
  add("csr_mv/d 27-point 10^6", [](race& race) {
    general(race, qel_spblas_lp64_avx512_kor_dcsr0ng__c__mvout_par,
            stencil_matrix<double>(cube, 100));
  });
  add("csr_mv/d 64-bit 27-point 10^6", [](race& race) {
    general(race, qel_spblas_avx512_kor_dcsr0ng__c__mvout_par,
            stencil_matrix<double, index>(cube, 100));
  });
  add("csr_mv/s rows of 100", [](race& race) {
    general(race, qel_spblas_lp64_avx512_kor_scsr0ng__c__mvout_par,
            random_rows<float>(20'000, 100));
  });
  add("csr_mv/z rows of 100", [](race& race) {
    general(race, qel_spblas_lp64_avx512_kor_zcsr0ng__c__mvout_par,
            random_rows<cdouble>(20'000, 100));
  });
  add("csr_mv/d transposed 27-point 10^6",
      [](race& race) { transposed(race, stencil_matrix<double>(cube, 100)); });
  add("csr_mv/d symmetric 27-point 10^6", [](race& race) {
    mirrored<mirror::symmetric>(race, qel_spblas_lp64_avx512_kor_dcsr0nslnc__mvout_par,
                                stencil_matrix<double>(lower_cube, 100));
  });
  add("csr_mv/z hermitian 27-point 10^6", [](race& race) {
    mirrored<mirror::hermitian>(race, qel_spblas_lp64_avx512_kor_zcsr0nhlnc__mvout_par,
                                stencil_matrix<cdouble>(lower_cube, 100));
  });
  add("csr_mv/c hermitian 27-point 10^6", [](race& race) {
    mirrored<mirror::hermitian>(race, qel_spblas_lp64_avx512_kor_ccsr0nhlnc__mvout_par,
                                stencil_matrix<cfloat>(lower_cube, 100));
  });
  add("csr_mv/d skew 27-point 10^6", [](race& race) {
    mirrored<mirror::skew>(race, qel_spblas_lp64_avx512_kor_dcsr0nal_c__mvout_par,
                           stencil_matrix<double>(lower_cube, 100));
  });
  // The loop ignores the diagonal of a skew matrix anyway, so this case asks for the same product
  // as the one before, from fewer stored entries.
  add("csr_mv/d skew strict triangle 27-point 10^6", [](race& race) {
    mirrored<mirror::skew>(race, qel_spblas_lp64_avx512_kor_dcsr0nal_c__mvout_par,
                           strictly_lower(stencil_matrix<double>(lower_cube, 100)));
  });
});

}  // namespace
}  // namespace qel::bench

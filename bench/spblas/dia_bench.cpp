/*
 * Times kernels for matrices stored by diagonals: products with a vector or several columns, and
 * solves with a lower triangle. `vector_product` and `matrix_product` wrap a kernel and a plain
 * loop into functions of input and output, which `race_product` compares and times. `lower_solve`
 * runs its own race because it works in place and must restore the right-hand sides. Throughout, a
 * diagonal with distance d holds the elements (i, i + d), so negative distances lie below the main
 * diagonal.
 */
#include <cstring>

#include "bench/support/sparse_matrices.h"
#include "qel/spblas.h"
#include "support/range.h"

namespace qel::bench {
namespace {

/// Square, with the diagonal s at values[i + s * m]; rows outside the matrix hold values too.
template <class T>
struct dia_matrix {
  index m;
  array<std::int32_t> distances;
  array<T> values;

  // Every diagonal takes m slots, including those outside the matrix: 7 diagonals of 1,000,000
  // rows make 7,000,000 values.
  dia_matrix(index m, std::vector<std::int32_t> d)
      : m(m), distances(d.begin(), d.end()), values(uniforms<T>(m * index(d.size()), 3)) {
    // A dominant main diagonal keeps the solves tame.
    for (std::size_t s = 0; s < d.size(); ++s)
      if (d[s] == 0)
        for (index i = 0; i < m; ++i) values[i + s * m] += from_real<T>(4);
  }

  /// One, but not to the compiler: the plain loops scale by it as the kernels do.
  T alpha = opaque_one();

  static T opaque_one() {
    // A volatile read cannot be folded away, so the compiler has to keep the multiplications by
    // alpha.
    volatile real_t<T> one = 1;
    return from_real<T>(one);
  }

  std::int32_t count() const { return std::int32_t(distances.size()); }
  const T* column(index s) const { return values.data() + s * m; }
  /// The rows of the diagonal s that lie in the matrix.
  range rows(index s) const {
    // Keeps both i and i + d within 0 .. m - 1. For m = 1,000,000, d = -1000 gives rows 1000 to
    // 1,000,000 and d = 31 gives rows 0 to 999,969, ends excluded.
    const index d = distances[s];
    return {max(index{0}, -d), min(m, m - d)};
  }
  index bytes(index columns) const {
    // Values, the input and output columns, and 4 bytes per distance: 8 * (7,000,000 + 2,000,000)
    // + 28 = 72,000,028 for the first case below.
    return index(sizeof(T)) * (values.size() + 2 * m * columns) + 4 * distances.size();
  }
  double flops(index columns) const {
    // A complex multiply-add takes 8 real operations, four products and four sums, and a real one
    // takes 2.
    return (is_complex<T> ? 8.0 : 2.0) * double(m * count() * columns);
  }
};

template <class T>
void race_product(race& race, const dia_matrix<T>& a, index columns, auto ours, auto plain) {
  const array<T> x = uniforms<T>(a.m * columns, 2);
  array<T> y(a.m * columns), expected(a.m * columns);
  // The comparison has to come before the timing: the operations add to their output, so it holds
  // only while both arrays have seen a single run. The timed runs go on adding to the same y.
  ours(x.data(), y.data());
  plain(x.data(), expected.data());
  race.agree(y, expected, 64 * epsilon<T>);
  race.run({.ours = [&] { ours(x.data(), y.data()); },
            .peers = {{"plain loop", [&] { plain(x.data(), y.data()); }},
                      read_bandwidth(a.bytes(columns))},
            .flops = a.flops(columns)});
}

/// y += A x, or its mirror too.
template <bool Mirror, class T>
void plain_vector(const dia_matrix<T>& a, const T* x, T* y) {
  for (index s = 0; s < a.count(); ++s) {
    const index d = a.distances[s];
    // Diagonals above the main one are passed over, as the mirror of the lower ones stands in for
    // them.
    if (Mirror && d > 0) continue;
    const T* v = a.column(s);
    const range rows = a.rows(s);
    for (index i = rows.begin; i < rows.end; ++i)
      y[i] = add_product(x[i + d], mul(v[i], a.alpha), y[i]);
    // With d = -7, v[i] is the element (i, i - 7), and its conjugate at (i - 7, i) adds to y[i -
    // 7]. For real types this is the symmetric completion. The main diagonal is its own mirror and
    // is left out.
    if (Mirror && d != 0)
      for (index i = rows.begin; i < rows.end; ++i)
        y[i + d] = add_product(x[i], mul(conj(v[i]), a.alpha), y[i + d]);
  }
}

template <class T>
void vector_product(race& race, auto* kernel, const dia_matrix<T>& a, bool mirror) {
  const int m = int(a.m), ld = m, count = a.count();
  race_product(
      race, a, 1,
      [&](const T* x, T* y) {
        kernel(&m, &m, &m, &m, &a.alpha, a.values.data(), &ld, a.distances.data(), &count, x, y);
      },
      [&](const T* x, T* y) {
        mirror ? plain_vector<true>(a, x, y) : plain_vector<false>(a, x, y);
      });
}

/// C += A B over n columns, with the mirror of a lower triangle or without.
template <bool Mirror, class T>
void plain_matrix(const dia_matrix<T>& a, index n, const T* b, T* c) {
  const index m = a.m;
  for (index s = 0; s < a.count(); ++s) {
    const index d = a.distances[s];
    if (Mirror && d > 0) continue;
    const range rows = a.rows(s);
    for (index i = rows.begin; i < rows.end; ++i) {
      const T v = mul(a.column(s)[i], a.alpha);
      for (index j = 0; j < n; ++j) {
        c[i + j * m] = add_product(b[i + d + j * m], v, c[i + j * m]);
        // Unlike `plain_vector`, the mirror uses v without conj, so this is the symmetric
        // completion and matches a Hermitian kernel only for real types.
        if (Mirror && d != 0) c[i + d + j * m] = add_product(b[i + j * m], v, c[i + d + j * m]);
      }
    }
  }
}

template <bool Mirror, class T>
void matrix_product(race& race, auto* kernel, const dia_matrix<T>& a, int n) {
  const int m = int(a.m), count = a.count(), first = 1;
  race_product(
      race, a, n,
      [&](const T* b, T* c) {
        // Passing alpha, which is one, a second time as the factor of C makes the kernel add to C,
        // as the plain loop does.
        kernel(&first, &n, &m, &m, &a.alpha, a.values.data(), &m, a.distances.data(), &count, b, &m,
               &a.alpha, c, &m);
      },
      [&](const T* b, T* c) { plain_matrix<Mirror>(a, n, b, c); });
}

/// Row by row substitution with a lower matrix whose main diagonal is stored at `main`.
template <class T>
void plain_lower_solve(const dia_matrix<T>& a, index main, index n, T* x) {
  // The diagonals stored before `main` must all lie below it: column[i + d] is then already solved
  // when row i needs it.
  for (index j = 0; j < n; ++j) {
    T* column = x + j * a.m;
    for (index i = 0; i < a.m; ++i) {
      T sum = column[i];
      for (index s = 0; s < main; ++s) {
        const index d = a.distances[s];
        // Skips the slots outside the matrix: row 5 has no element at distance -7, since 5 - 7 =
        // -2.
        if (i + d >= 0) sum = sum - mul(a.column(s)[i], column[i + d]);
      }
      column[i] = plain_quotient(sum, a.column(main)[i]);
    }
  }
}

/// Solves A X = B for a lower A over n columns, from the same B each time.
template <class T>
void lower_solve(race& race, auto* kernel, const dia_matrix<T>& a, int n) {
  const int m = int(a.m), count = a.count();
  int first_diag, last_diag, first_tri, last_tri, missing;
  // The positions found count from 1, so the plain loop takes last_tri - 1 as the main diagonal.
  // For the distances -1000, -31, -1, 0 that has to be index 3, hence last_tri = 4.
  qel_spblas_lp64_avx512_kor_find_diag_par_ln(a.distances.data(), &count, &first_diag, &last_diag,
                                              &first_tri, &last_tri, &missing);
  const array<T> b = uniforms<T>(a.m * n, 2);
  array<T> x(b.size()), expected(b.size());
  const auto restart = [&](array<T>& into) {
    std::memcpy(into.data(), b.data(), b.size() * sizeof(T));
  };
  const auto ours = [&] {
    restart(x);
    // The kernel's own signature picks the call. The form for one vector takes neither a column
    // slice nor n, so it must be used with n = 1; the other gets the columns 1 .. n.
    if constexpr (requires {
                    kernel(&m, a.values.data(), &m, a.distances.data(), x.data(), &first_diag,
                           &last_diag, &first_tri, &last_tri);
                  }) {
      kernel(&m, a.values.data(), &m, a.distances.data(), x.data(), &first_diag, &last_diag,
             &first_tri, &last_tri);
    } else {
      const int one_column = 1;
      kernel(&one_column, &n, &m, a.values.data(), &m, a.distances.data(), &count, x.data(), &m,
             &first_diag, &last_diag, &first_tri, &last_tri);
    }
  };
  const auto plain = [&] {
    restart(expected);
    plain_lower_solve(a, last_tri - 1, n, expected.data());
  };
  ours();
  plain();
  // A wider tolerance than for the products, because rounding errors carry over from each solved
  // row to the rows that depend on it.
  race.agree(x, expected, 1e3 * epsilon<T>);
  race.run({.ours = ours,
            .peers = {{"plain loop", plain}, read_bandwidth(a.bytes(n))},
            .flops = a.flops(n)});
}

const cases dia([] {
  add("dia/d general mv 10^6, 7 diagonals", [](race& race) {
    vector_product(race, qel_spblas_lp64_avx512_kor_ddia1ng__f__mvout_par,
                   dia_matrix<double>(1'000'000, {-1000, -31, -1, 0, 1, 31, 1000}), false);
  });
  add("dia/z Hermitian mv 2*10^5, 5 diagonals", [](race& race) {
    vector_product(race, qel_spblas_lp64_avx512_kor_zdia1nhlnf__mvout_par,
                   dia_matrix<cdouble>(200'000, {-447, -7, -1, 0}), true);
  });
  // `n` is captured by value, so each case keeps its own number of columns after the loop has
  // moved on.
  for (const int n : {1, 8, 70}) {
    add("dia/s general mm 50000 x " + std::to_string(n), [n](race& race) {
      matrix_product<false>(race, qel_spblas_lp64_avx512_kor_sdia1ng__f__mmout_par,
                            dia_matrix<float>(50'000, {-223, -1, 0, 1, 223}), n);
    });
    add("dia/d symmetric mm 50000 x " + std::to_string(n), [n](race& race) {
      matrix_product<true>(race, qel_spblas_lp64_avx512_kor_ddia1nslnf__mmout_par,
                           dia_matrix<double>(50'000, {-223, -1, 0}), n);
    });
  }
  // The nearest diagonal limits how many rows can be solved together. At distance 1 each row waits
  // for the one before it; at 1000, as in the next case, 1000 consecutive rows do not depend on
  // each other.
  add("dia/d lower solve 10^6, nearest 1", [](race& race) {
    lower_solve(race, qel_spblas_lp64_avx512_kor_ddia1ntlnf__svout_seq,
                dia_matrix<double>(1'000'000, {-1000, -31, -1, 0}), 1);
  });
  add("dia/d lower solve 10^6, nearest 1000", [](race& race) {
    lower_solve(race, qel_spblas_lp64_avx512_kor_ddia1ntlnf__svout_seq,
                dia_matrix<double>(1'000'000, {-3000, -2000, -1000, 0}), 1);
  });
  add("dia/z lower slice solve 50000 x 20", [](race& race) {
    lower_solve(race, qel_spblas_lp64_avx512_kor_zdia1ntlnf__smout_par,
                dia_matrix<cdouble>(50'000, {-300, -20, 0}), 20);
  });
  add("dia/z lower solve 2*10^5, nearest 1", [](race& race) {
    lower_solve(race, qel_spblas_lp64_avx512_kor_zdia1ntlnf__svout_seq,
                dia_matrix<cdouble>(200'000, {-447, -7, -1, 0}), 1);
  });
  add("dia/c lower solve 2*10^5, nearest 1", [](race& race) {
    lower_solve(race, qel_spblas_lp64_avx512_kor_cdia1ntlnf__svout_seq,
                dia_matrix<cfloat>(200'000, {-447, -7, -1, 0}), 1);
  });
  // Four columns in one slice, with each row again tied to the one before it, whereas the slices
  // of 20 columns have their nearest diagonal at 20.
  add("dia/z lower slice solve 50000 x 4, nearest 1", [](race& race) {
    lower_solve(race, qel_spblas_lp64_avx512_kor_zdia1ntlnf__smout_par,
                dia_matrix<cdouble>(50'000, {-300, -20, -1, 0}), 4);
  });
  add("dia/d lower slice solve 50000 x 20", [](race& race) {
    lower_solve(race, qel_spblas_lp64_avx512_kor_ddia1ntlnf__smout_par,
                dia_matrix<double>(50'000, {-300, -20, 0}), 20);
  });
});

}  // namespace
}  // namespace qel::bench

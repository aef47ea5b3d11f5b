/*
 * Times coordinate-format kernels for vector products, products with several columns and
 * triangular solves against plain loops over the same entries. A case builds a `coo_matrix` and
 * passes it with a kernel to one of three templates. These copy the matrix, raise the copy's
 * indices to the kernel's base, run kernel and loop once, compare the results through `race.agree`
 * and only then hand both to `race.run`. The loops read the zero-based entries, so the base
 * matters to the kernels alone.
 */
#include "bench/support/race.h"
#include "bench/support/sparse_matrices.h"
#include "qel/spblas.h"

namespace qel::bench {
namespace {

// A full matrix thus has 100,000 x 20 = 2,000,000 entries, a count that still fits the 32-bit
// index type some cases use.
constexpr index rows = 100'000, per_row = 20;

/// A COO matrix with `per_row` entries in each row, one in each stretch of columns: by rows, or
/// shuffled. `lower` keeps only the columns not above the row.
template <class T, class I>
struct coo_matrix {
  array<I> rows, columns;
  array<T> values;

  // Positions are filtered first and shuffled second; values are drawn last, once the number of
  // entries is final. The shuffled matrix is therefore not the one by rows in another order, and
  // results compare only within one case.
  static coo_matrix make(bool shuffled, bool lower = false) {
    // The qualifier is needed because plain `rows` means the member array inside this struct.
    const auto csr = random_rows<T, I>(bench::rows, per_row);
    coo_matrix a;
    for (index i = 0; i < csr.rows(); ++i)
      for (index k = csr.pointers[i]; k < csr.pointers[i + 1]; ++k)
        if (!lower || csr.columns[k] <= i) {
          a.rows.push_back(I(i));
          a.columns.push_back(csr.columns[k]);
        }
    if (shuffled) {
      random_source random(3);
      // Rows and columns are swapped in step, so an entry keeps its place in the matrix while its
      // place in the arrays changes. An empty matrix starts at p = -1 and skips the loop.
      for (index p = index(a.rows.size()) - 1; p > 0; --p) {
        const index q = random.between(0, p);
        std::swap(a.rows[p], a.rows[q]);
        std::swap(a.columns[p], a.columns[q]);
      }
    }
    a.values = uniforms<T>(a.rows.size());
    return a;
  }
  I size() const { return I(rows.size()); }
};

/// y := A x (or its symmetric completion), through `kernel` on the whole slice, against a plain
/// loop over the entries compiled with the same flags. A one-based kernel gets indices raised by
/// one.
template <bool Symmetric, int Base, class T, class I>
void product(race& race, auto* kernel, const coo_matrix<T, I>& a) {
  coo_matrix<T, I> based = a;
  for (auto& i : based.rows) i += Base;
  for (auto& j : based.columns) j += Base;
  const array<T> x = uniforms<T>(rows, 2);
  array<T> y(rows), expected(rows);
  // The slice counts entries from 1 to nnz inclusive, whatever `Base` is. These are named
  // variables because the kernel takes every argument by address.
  const I n = rows, nnz = a.size(), first = 1, last = nnz;
  const auto ours = [&] {
    // This kernel is given no beta, so y has to be cleared before each run for the runs to start
    // alike.
    std::fill(y.begin(), y.end(), T{});
    kernel(&first, &last, &n, &n, &one<T>, based.values.data(), based.rows.data(),
           based.columns.data(), &nnz, x.data(), y.data());
  };
  const auto plain = [&] {
    std::fill(expected.begin(), expected.end(), T{});
    for (index p = 0; p < nnz; ++p) {
      const index i = a.rows[p], j = a.columns[p];
      expected[i] = add_product(a.values[p], x[j], expected[i]);
      // A stored entry off the diagonal stands for two: v at (5, 2) adds v * x[2] to y[5] and v *
      // x[5] to y[2]. The test i != j keeps a diagonal entry from counting twice.
      if (Symmetric && i != j) expected[j] = add_product(a.values[p], x[i], expected[j]);
    }
  };
  ours();
  plain();
  race.agree(y, expected, 64 * epsilon<T>);
  // Entries with both indices, plus x and y. For double with 64-bit indices and 2,000,000 entries
  // that is 2,000,000 * 24 + 2 * 100,000 * 8 = 49,600,000 bytes.
  const index bytes = nnz * index(sizeof(T) + 2 * sizeof(I)) + 2 * rows * index(sizeof(T));
  race.run({.ours = ours,
            .peers = {{"plain loop", plain}, read_bandwidth(bytes)},
            .flops = (Symmetric ? 4.0 : 2.0) * nnz});
}

/// C := A B on `width` columns, through `kernel` with the slice 1 .. width; one-based members get
/// indices raised by one and B and C by columns. The peer is a plain loop over the entries, or, for
/// the one-based members, `transposing`.
template <int Base, class T, class I, class Peer = std::nullptr_t>
void matrix_product(race& race, auto* kernel, const coo_matrix<T, I>& a, I width,
                    Peer transposing = nullptr) {
  coo_matrix<T, I> based = a;
  for (auto& i : based.rows) i += Base;
  for (auto& j : based.columns) j += Base;
  const array<T> b = uniforms<T>(rows * width, 2);
  array<T> c(rows * width), expected(rows * width), work(rows * width);
  // Here the slice counts columns of B and C, not entries. The leading dimension is the length of
  // a row when they are stored by rows (32 for 32 columns) and of a column, 100,000, when stored
  // by columns.
  const I n = rows, nnz = a.size(), first = 1, last = width, ld = Base == 0 ? width : n;
  const T beta{};
  const auto ours = [&] {
    kernel(&first, &last, &n, &n, &one<T>, based.values.data(), based.rows.data(),
           based.columns.data(), &nnz, b.data(), &ld, c.data(), &ld, &beta);
  };
  // Element (3, 2) at width 32 lies at 3 * 32 + 2 = 98 by rows, and at 3 + 2 * 100,000 = 200,003
  // by columns.
  const auto at = [&](index i, index j) { return Base == 0 ? i * width + j : i + j * rows; };
  const auto plain = [&] {
    std::fill(expected.begin(), expected.end(), T{});
    for (index p = 0; p < nnz; ++p) {
      const index i = a.rows[p], q = a.columns[p];
      for (index j = 0; j < width; ++j)
        expected[at(i, j)] = add_product(a.values[p], b[at(q, j)], expected[at(i, j)]);
    }
  };
  ours();
  plain();
  race.agree(c, expected, 64 * epsilon<T>);
  std::vector<contender> peers{{"plain loop", plain}};
  if constexpr (!std::is_same_v<Peer, std::nullptr_t>)
    peers.push_back({"coo1ng__c", [&] {
                       // This kernel gets no beta either, hence the fill. It can reuse `c` because
                       // the comparison with `expected` is already done.
                       std::fill(c.begin(), c.end(), T{});
                       transposing(&first, &last, &n, &n, &one<T>, based.values.data(),
                                   based.rows.data(), based.columns.data(), &nnz, b.data(), &ld,
                                   nullptr, nullptr, work.data(), c.data());
                     }});
  race.run({.ours = ours, .peers = peers, .flops = 2.0 * nnz * width});
}

/// Solves with the lower or upper triangle of `a` plus a diagonal of 4, on `width` columns.
template <int Base, class T, class I>
void triangular_solve(race& race, auto* kernel, coo_matrix<T, I> a, I width, bool lower) {
  std::vector<std::vector<index>> by_row(rows);  // For the plain loop.
  coo_matrix<T, I> kept;
  for (index p = 0; p < a.size(); ++p)
    if (lower ? a.columns[p] < a.rows[p] : a.columns[p] > a.rows[p]) {
      kept.rows.push_back(a.rows[p]), kept.columns.push_back(a.columns[p]);
      // A row has at most 20 entries, so after scaling their magnitudes add up to at most 20 *
      // 0.05 = 1 times the largest value, against 4 on the diagonal.
      kept.values.push_back(real_t<T>(0.05) * a.values[p]);
    }
  for (index i = 0; i < rows; ++i)
    kept.rows.push_back(I(i)), kept.columns.push_back(I(i)), kept.values.push_back(from_real<T>(4));
  // Holds positions in `kept`, which is in no row order, so that the plain loop can visit one row
  // at a time.
  for (index p = 0; p < kept.size(); ++p) by_row[kept.rows[p]].push_back(p);
  coo_matrix<T, I> based = kept;
  for (auto& i : based.rows) i += Base;
  for (auto& j : based.columns) j += Base;
  const array<T> b = uniforms<T>(rows * width, 2);
  array<T> y(rows * width), expected(rows * width);
  const I n = rows, nnz = kept.size(), first = 1, last = width, ld = Base == 0 ? width : n;
  const auto at = [&](index i, index j) { return Base == 0 ? i * width + j : i + j * rows; };
  const auto ours = [&] {
    // The solve overwrites its right-hand sides, so both contenders restart from b in every run.
    std::copy(b.begin(), b.end(), y.begin());
    kernel(&first, &last, &n, nullptr, nullptr, based.values.data(), based.rows.data(),
           based.columns.data(), &nnz, y.data(), &ld);
  };
  const auto plain = [&] {
    std::copy(b.begin(), b.end(), expected.begin());
    // Lower triangles go from row 0 up and upper ones from row 99,999 down, so the unknowns a row
    // refers to are already solved. Until its turn, expected[at(i, j)] still holds the right-hand
    // side.
    for (index j = 0; j < width; ++j)
      for (index step = 0; step < rows; ++step) {
        const index i = lower ? step : rows - 1 - step;
        T sum{}, divisor = one<T>;
        for (const index p : by_row[i]) {
          if (kept.columns[p] == i)
            divisor = kept.values[p];
          else
            sum = add_product(kept.values[p], expected[at(kept.columns[p], j)], sum);
        }
        expected[at(i, j)] = plain_quotient(expected[at(i, j)] - sum, divisor);
      }
  };
  ours();
  plain();
  race.agree(y, expected, 64 * epsilon<T>);
  race.run({.ours = ours, .peers = {{"plain loop", plain}}, .flops = 2.0 * nnz * width});
}

// `Base` must equal the digit after `coo` in the kernel's name, otherwise kernel and loop work on
// different positions. Kernels with `lp64` in the name go with 32-bit indices.
const cases coo_mv([] {
  add("coo_mv/d by rows", [](race& race) {
    product<false, 0>(race, qel_spblas_avx512_kor_dcoo0ng__c__mvout_par,
                      coo_matrix<double, index>::make(false));
  });
  add("coo_mv/d shuffled", [](race& race) {
    product<false, 0>(race, qel_spblas_avx512_kor_dcoo0ng__c__mvout_par,
                      coo_matrix<double, index>::make(true));
  });
  add("coo_mv/c shuffled", [](race& race) {
    product<false, 0>(race, qel_spblas_avx512_kor_ccoo0ng__c__mvout_par,
                      coo_matrix<cfloat, index>::make(true));
  });
  add("coo_mv/c shuffled, 32-bit", [](race& race) {
    product<false, 0>(race, qel_spblas_lp64_avx512_kor_ccoo0ng__c__mvout_par,
                      coo_matrix<cfloat, std::int32_t>::make(true));
  });
  add("coo_mv/z shuffled", [](race& race) {
    product<false, 0>(race, qel_spblas_avx512_kor_zcoo0ng__c__mvout_par,
                      coo_matrix<cdouble, index>::make(true));
  });
  add("coo_mv/s symmetric lower, 64-bit", [](race& race) {
    product<true, 1>(race, qel_spblas_avx512_kor_scoo1nslnf__mvout_par,
                     coo_matrix<float, index>::make(true, true));
  });
  add("coo_mv/s symmetric lower, 32-bit", [](race& race) {
    product<true, 1>(race, qel_spblas_lp64_avx512_kor_scoo1nslnf__mvout_par,
                     coo_matrix<float, std::int32_t>::make(true, true));
  });
  // By rows describes B and C; the entries of A are shuffled. `I` is deduced from both the matrix
  // and the width, so the width must be an `index` and a bare 32 would not compile.
  add("coo_mm/d by rows, 32 columns", [](race& race) {
    matrix_product<0>(race, qel_spblas_avx512_kor_dcoo0ng__c__mmout_par,
                      coo_matrix<double, index>::make(true), index{32});
  });
  for (const index width : {2, 8})
    add("coo_mm/d by columns, " + std::to_string(width) + " columns", [=](race& race) {
      matrix_product<1>(race, qel_spblas_avx512_kor_dcoo1ng__f__mmout_par,
                        coo_matrix<double, index>::make(true), width,
                        qel_spblas_avx512_kor_dcoo1ng__c__mmout_par);
    });
  for (const index width : {1, 16})
    add("coo_sm/d lower, " + std::to_string(width) + " columns", [=](race& race) {
      triangular_solve<0>(race, qel_spblas_avx512_kor_dcoo0ntlnc__smout_par,
                          coo_matrix<double, index>::make(true), width, true);
    });
  // The final `false` keeps the entries above the diagonal, so the plain loop substitutes
  // backwards.
  add("coo_sm/z upper unit-free, 19 columns", [](race& race) {
    triangular_solve<1>(race, qel_spblas_avx512_kor_zcoo1ntunf__smout_par,
                        coo_matrix<cdouble, index>::make(true), index{19}, false);
  });
});

}  // namespace
}  // namespace qel::bench

#include "bench/support/race.h"
#include "bench/support/sparse_matrices.h"
#include "qel/spblas.h"

namespace qel::bench {
namespace {

constexpr index rows = 100'000, per_row = 20;

/// A COO matrix with `per_row` entries in each row, one in each stretch of columns: by rows, or
/// shuffled. `lower` keeps only the columns not above the row.
template <class T, class I>
struct coo_matrix {
  array<I> rows, columns;
  array<T> values;

  static coo_matrix make(bool shuffled, bool lower = false) {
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
  const I n = rows, nnz = a.size(), first = 1, last = nnz;
  const auto ours = [&] {
    std::fill(y.begin(), y.end(), T{});
    kernel(&first, &last, &n, &n, &one<T>, based.values.data(), based.rows.data(),
           based.columns.data(), &nnz, x.data(), y.data());
  };
  const auto plain = [&] {
    std::fill(expected.begin(), expected.end(), T{});
    for (index p = 0; p < nnz; ++p) {
      const index i = a.rows[p], j = a.columns[p];
      expected[i] = add_product(a.values[p], x[j], expected[i]);
      if (Symmetric && i != j) expected[j] = add_product(a.values[p], x[i], expected[j]);
    }
  };
  ours();
  plain();
  race.agree(y, expected, 64 * epsilon<T>);
  const index bytes = nnz * index(sizeof(T) + 2 * sizeof(I)) + 2 * rows * index(sizeof(T));
  race.run({.ours = ours,
            .peers = {{"plain loop", plain}, read_bandwidth(bytes)},
            .flops = (Symmetric ? 4.0 : 2.0) * nnz});
}

const cases coo_mv([] {
  add("coo_mv/d by rows", [](race& race) {
    product<false, 0>(race, qel_spblas_avx512_kor_dcoo0ng__c__mvout_par,
                      coo_matrix<double, index>::make(false));
  });
  add("coo_mv/d shuffled", [](race& race) {
    product<false, 0>(race, qel_spblas_avx512_kor_dcoo0ng__c__mvout_par,
                      coo_matrix<double, index>::make(true));
  });
  add("coo_mv/s symmetric lower, 64-bit", [](race& race) {
    product<true, 1>(race, qel_spblas_avx512_kor_scoo1nslnf__mvout_par,
                     coo_matrix<float, index>::make(true, true));
  });
  add("coo_mv/s symmetric lower, 32-bit", [](race& race) {
    product<true, 1>(race, qel_spblas_lp64_avx512_kor_scoo1nslnf__mvout_par,
                     coo_matrix<float, std::int32_t>::make(true, true));
  });
});

}  // namespace
}  // namespace qel::bench

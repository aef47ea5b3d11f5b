// The products of handles, whole (checks, counts, allocation, values), against the textbook loops.
#include "bench/support/sparse_matrices.h"
#include "qel/sparse.h"
#include "qel/sparse/records.h"

namespace qel::bench {
namespace {

/// A handle over a matrix's arrays, destroyed at the end of the case.
struct handle_of {
  qel_sparse_matrix_handle_i4* a = nullptr;

  handle_of(csr_matrix<double>& m, int cols) {
    qel_sparse_d_create_csr_i4_avx512_kor(&a, 0, m.rows(), cols, m.pointers.data(),
                                          m.pointers.data() + 1, m.columns.data(), m.values.data());
  }
  handle_of(csr_matrix<double>& m, int cols, int b) {
    qel_sparse_d_create_bsr_i4_avx512_kor(&a, 0, QEL_SPARSE_ROW_MAJOR, m.rows(), cols, b,
                                          m.pointers.data(), m.pointers.data() + 1,
                                          m.columns.data(), m.values.data());
  }
  ~handle_of() { qel_sparse_destroy_i4_avx512_kor(a); }
  handle_of(const handle_of&) = delete;
};

/// The values of a result handle, row by row in its own order.
array<double> values_of(const qel_sparse_matrix_handle_i4* c, index area = 1) {
  const auto& record = *c->storage_record;
  const auto* values = static_cast<const double*>(record.values);
  return array<double>(values, values + record.starts[c->rows] * area);
}

/// Gustavson's loop, both passes: `row(i, visit)` calls visit(j, first, term(block)) for the terms
/// of row i of C, where `first` says whether the column is new to the row.
struct plain_result {
  array<int> pointers, columns;
  array<double> values;
};

/// C = A B of square blocks of b (b = 1 for CSR), all columns of a row in the order of first term.
void plain_product(const csr_matrix<double>& a, const csr_matrix<double>& b, int cols, int lb,
                   bool upper_only, plain_result& c) {
  const int n = a.rows(), area = lb * lb;
  std::vector<int> seen(cols, -1), slot(cols, -1);
  c.pointers.assign(n + 1, 0);
  for (int i = 0; i < n; ++i) {
    int count = 0;
    for (int p = a.pointers[i]; p < a.pointers[i + 1]; ++p)
      for (int q = b.pointers[a.columns[p]]; q < b.pointers[a.columns[p] + 1]; ++q) {
        const int j = b.columns[q];
        if ((!upper_only || j >= i) && seen[j] != i) seen[j] = i, ++count;
      }
    c.pointers[i + 1] = c.pointers[i] + count;
  }
  c.columns.resize(c.pointers[n]);
  c.values.resize(index(c.pointers[n]) * area);
  for (int i = 0; i < n; ++i) {
    int next = c.pointers[i];
    for (int p = a.pointers[i]; p < a.pointers[i + 1]; ++p) {
      const double* x = a.values.data() + index(p) * area;
      for (int q = b.pointers[a.columns[p]]; q < b.pointers[a.columns[p] + 1]; ++q) {
        const int j = b.columns[q];
        if (upper_only && j < i) continue;
        const double* y = b.values.data() + index(q) * area;
        if (lb == 1) {  // The textbook loop of compressed rows.
          if (slot[j] < 0) slot[j] = next, c.columns[next] = j, c.values[next++] = 0;
          c.values[slot[j]] += *x * *y;
          continue;
        }
        if (slot[j] < 0) {
          slot[j] = next++;
          c.columns[slot[j]] = j;
          std::fill_n(c.values.data() + index(slot[j]) * area, area, 0.0);
        }
        double* z = c.values.data() + index(slot[j]) * area;
        for (int r = 0; r < lb; ++r)
          for (int k = 0; k < lb; ++k)
            for (int u = 0; u < lb; ++u) z[r * lb + u] += x[r * lb + k] * y[k * lb + u];
      }
    }
    for (int s = c.pointers[i]; s < next; ++s) slot[c.columns[s]] = -1;
  }
}

/// The terms of A B, or of its upper triangle.
double multiplications(const csr_matrix<double>& a, const csr_matrix<double>& b,
                       bool upper_only = false) {
  double count = 0;
  for (int i = 0; i < a.rows(); ++i)
    for (int p = a.pointers[i]; p < a.pointers[i + 1]; ++p)
      for (int q = b.pointers[a.columns[p]]; q < b.pointers[a.columns[p] + 1]; ++q)
        count += !upper_only || b.columns[q] >= i;
  return count;
}

/// A A through spmm, CSR (lb 1) or BSR.
void product(race& race, csr_matrix<double> a, int lb) {
  const int n = a.rows();
  const handle_of h = lb == 1 ? handle_of(a, n) : handle_of(a, n, lb);
  qel_sparse_matrix_handle_i4* c = nullptr;
  plain_result plain;
  const auto ours = [&] {
    qel_sparse_destroy_i4_avx512_kor(c);
    c = nullptr;
    qel_sparse_spmm_i4_avx512_kor(QEL_SPARSE_PLAIN, h.a, h.a, &c);
  };
  ours();
  plain_product(a, a, n, lb, false, plain);
  race.agree(values_of(c, lb * lb), plain.values, 1e-12);
  race.run({.ours = ours,
            .peers = {{"plain loop", [&] { plain_product(a, a, n, lb, false, plain); }}},
            .flops = 2 * multiplications(a, a) * lb * lb * lb});
  qel_sparse_destroy_i4_avx512_kor(c);
}

/// The upper triangle of A A^T through syrk; the plain loop transposes A first, as syrk does.
void gram(race& race, csr_matrix<double> a) {
  const int n = a.rows();
  const handle_of h(a, n);
  qel_sparse_matrix_handle_i4* c = nullptr;
  plain_result plain;
  csr_matrix<double> t;
  const auto plain_gram = [&] {
    t.pointers.assign(n + 1, 0);
    for (const int j : a.columns) ++t.pointers[j + 1];
    for (int j = 0; j < n; ++j) t.pointers[j + 1] += t.pointers[j];
    t.columns.resize(a.columns.size());
    t.values.resize(a.values.size());
    std::vector<int> next(t.pointers.begin(), t.pointers.end() - 1);
    for (int i = 0; i < n; ++i)
      for (int p = a.pointers[i]; p < a.pointers[i + 1]; ++p) {
        const int at = next[a.columns[p]]++;
        t.columns[at] = i, t.values[at] = a.values[p];
      }
    plain_product(a, t, n, 1, true, plain);
  };
  const auto ours = [&] {
    qel_sparse_destroy_i4_avx512_kor(c);
    c = nullptr;
    qel_sparse_syrk_i4_avx512_kor(QEL_SPARSE_PLAIN, h.a, &c);
  };
  ours();
  plain_gram();
  race.agree(values_of(c), plain.values, 1e-12);
  race.run({.ours = ours,
            .peers = {{"plain loop", plain_gram}},
            .flops = 2 * multiplications(a, a, true)});
  qel_sparse_destroy_i4_avx512_kor(c);
}

/// A A into a dense array through spmmd.
void dense_product(race& race, csr_matrix<double> a) {
  const int n = a.rows();
  const handle_of h(a, n);
  array<double> c(index(n) * n), plain_c(index(n) * n);
  const auto ours = [&] {
    qel_sparse_d_spmmd_i4_avx512_kor(QEL_SPARSE_PLAIN, h.a, h.a, QEL_SPARSE_ROW_MAJOR, c.data(), n);
  };
  const auto plain = [&] {
    for (int i = 0; i < n; ++i) {
      double* row = plain_c.data() + index(i) * n;
      std::fill_n(row, n, 0.0);
      for (int p = a.pointers[i]; p < a.pointers[i + 1]; ++p)
        for (int q = a.pointers[a.columns[p]]; q < a.pointers[a.columns[p] + 1]; ++q)
          row[a.columns[q]] += a.values[p] * a.values[q];
    }
  };
  ours();
  plain();
  race.agree(c, plain_c, 1e-12);
  race.run({.ours = ours, .peers = {{"plain loop", plain}}, .flops = 2 * multiplications(a, a)});
}

/// The upper triangle of X X^T into a dense array by rows, through the n kernel with beta 0.
void dense_gram(race& race, const csr_matrix<double>& x) {
  const int n = x.rows();
  csr_matrix<double> y;  // X^T, with ascending columns in each row.
  y.pointers.assign(n + 1, 0);
  for (const int j : x.columns) ++y.pointers[j + 1];
  for (int j = 0; j < n; ++j) y.pointers[j + 1] += y.pointers[j];
  y.columns.resize(x.columns.size());
  y.values.resize(x.values.size());
  std::vector<int> next(y.pointers.begin(), y.pointers.end() - 1), cursor(n);
  for (int i = 0; i < n; ++i)
    for (int p = x.pointers[i]; p < x.pointers[i + 1]; ++p) {
      const int at = next[x.columns[p]]++;
      y.columns[at] = i, y.values[at] = x.values[p];
    }
  array<double> c(index(n) * n), plain_c(index(n) * n);
  const auto ours = [&] {
    std::fill(cursor.begin(), cursor.end(), 0);
    qel_sparse_d_csr__g_n_syrkd_c_ker_i4_avx512_kor(
        0, n, n, 0, x.values.data(), x.columns.data(), x.pointers.data(), x.pointers.data() + 1, 0,
        y.values.data(), y.columns.data(), y.pointers.data(), y.pointers.data() + 1, cursor.data(),
        0.0, c.data(), n);
  };
  const auto plain = [&] {
    for (int i = 0; i < n; ++i) {
      double* row = plain_c.data() + index(i) * n;
      std::fill(row + i, row + n, 0.0);
      for (int p = x.pointers[i]; p < x.pointers[i + 1]; ++p) {
        const int k = x.columns[p];
        for (int q = y.pointers[k]; q < y.pointers[k + 1]; ++q)
          if (y.columns[q] >= i) row[y.columns[q]] += x.values[p] * y.values[q];
      }
    }
  };
  ours();
  plain();
  for (int i = 0; i < n; ++i)  // Only the upper triangles are compared.
    std::fill_n(c.data() + index(i) * n, i, 0.0),
        std::fill_n(plain_c.data() + index(i) * n, i, 0.0);
  race.agree(c, plain_c, 1e-12);
  race.run(
      {.ours = ours, .peers = {{"plain loop", plain}}, .flops = 2 * multiplications(x, y, true)});
}

/// The 27-point stencil on a cube of `edge` blocks of lb x lb.
csr_matrix<double> block_stencil(index edge, int lb) {
  csr_matrix<double> a = stencil_matrix<double>(stencil::cube, edge);
  a.values = uniforms<double>(a.columns.size() * lb * lb);
  return a;
}

const cases handle_products([] {
  add("products/d spmm A*A 27-point 64^3",
      [](race& race) { product(race, stencil_matrix<double>(stencil::cube, 64), 1); });
  add("products/d syrk A*A^T 27-point 64^3",
      [](race& race) { gram(race, stencil_matrix<double>(stencil::cube, 64)); });
  add("products/d spmmd A*A 2000, 1%",
      [](race& race) { dense_product(race, random_rows<double>(2000, 20)); });
  add("products/d syrkd X*X^T 2000, 1%",
      [](race& race) { dense_gram(race, random_rows<double>(2000, 20)); });
  for (const auto& [block, cube_edge] : {std::pair{3, 16}, std::pair{16, 8}}) {
    const int lb = block, edge = cube_edge;  // Copies, which a lambda may capture.
    add("products/d bsr spmm A*A 27-point " + std::to_string(edge) + "^3, blocks " +
            std::to_string(lb),
        [=](race& race) { product(race, block_stencil(edge, lb), lb); });
  }
});

}  // namespace
}  // namespace qel::bench

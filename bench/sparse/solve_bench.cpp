// The solve and Gauss-Seidel kernels against the textbook's substitution and step, plain loops, and
// the sparse dot against OpenBLAS's; the library is called through its exported names only.
#include "bench/sparse/stencil_system.h"
#include "qel/sparse.h"

namespace qel::bench {
namespace {

/// Forward or backward substitution as a textbook writes it.
template <class T>
void plain_solve(const stencil_system<T>& s, bool lower, const T* x, T* y) {
  const index n = s.a.rows();
  for (index k = 0; k < n; ++k) {
    // A lower solve runs from the first row to the last and an upper solve the other way, so each
    // y a row reads was set by an earlier step. With n = 3, the upper order is 2, 1, 0.
    const index i = lower ? k : n - 1 - k, d = s.diagonals[i];
    T sum = x[i];
    // Rows are taken as sorted by column: the entries before position d lie left of the diagonal,
    // those after it lie right. An upper solve can therefore be given the full stencil and skips
    // its left part.
    const index begin = lower ? s.a.pointers[i] : d + 1, end = lower ? d : s.a.pointers[i + 1];
    for (index p = begin; p < end; ++p) sum -= mul(s.a.values[p], y[s.a.columns[p]]);
    y[i] = plain_quotient(sum, s.a.values[d]);
  }
}

/// The solve row by row, in the order of the substitution. An upper solve reads the whole stencil
/// and passes the rows' ends.
template <class T>
void row_solves(race& race, bool lower, auto* kernel, auto unit) {
  const stencil_system<T> s(lower);
  const index n = s.a.rows();
  const array<T> x = uniforms<T>(n, 2);
  array<T> y(n), expected(n);
  // One pointer per row is enough, because the diagonal's position gives the other limit. With
  // pointers 0, 8, 20 a lower solve hands over row 0's start, 0, and an upper solve its end, 8.
  const std::int32_t* pointers = s.a.pointers.data() + (lower ? 0 : 1);
  const auto ours = [&] {
    // Each call solves one row and needs the y of the rows before it, so the loop keeps the order
    // of plain_solve. Repeated runs may share y, since every value is rewritten before a later row
    // reads it.
    for (index k = 0; k < n; ++k)
      kernel(0, std::int32_t(lower ? k : n - 1 - k), unit, s.a.values.data(), s.a.columns.data(),
             pointers, s.order.data(), s.diagonals.data(), x.data(), y.data(), 0);
  };
  ours();
  plain_solve(s, lower, x.data(), expected.data());
  race.agree(y, expected, 32 * epsilon<T>);
  race.run({.ours = ours,
            .peers = {{"plain loop", [&] { plain_solve(s, lower, x.data(), y.data()); }},
                      read_bandwidth(s.a.bytes())}});
}

/// Rows of 3000 to 3015 entries left of the diagonal, one at random in each of as many stretches of
/// the columns below it, after rows that hold their diagonal alone. Only the long rows are solved,
/// against forward substitution as a textbook writes it.
template <class T>
void long_row_solves(race& race, auto* kernel, auto unit) {
  // The first long row must have at least as many columns to its left as it has entries. The
  // longest rows have 3015, so from row 3016 on each stretch holds at least one column.
  constexpr index first = 3016, rows = first + 1024;
  csr_matrix<T> a = build_rows<T, std::int32_t>(
      rows, [random = random_source{}](index i, array<std::int32_t>& columns) mutable {
        const index length = i < first ? 0 : 3000 + i % 16;
        // The stretches are disjoint and ascending, so the columns come out sorted and without
        // duplicates. Row 3016 has 3000 + 8 entries: the first stretch is column 0 alone, the last
        // is columns 3014 and 3015.
        for (index k = 0; k < length; ++k)
          columns.push_back(std::int32_t(random.between(k * i / length, (k + 1) * i / length - 1)));
        columns.push_back(std::int32_t(i));
      });
  array<std::int32_t> diagonals(rows), order(rows);
  for (index i = 0; i < rows; ++i) {
    order[i] = std::int32_t(i);
    // The diagonal was appended last in its row, so it sits just before the next row's start.
    diagonals[i] = a.pointers[i + 1] - 1;
    // 4000 exceeds the number of other entries in a row, at most 3015, so the diagonal dominates
    // as long as those entries are no larger than one in size.
    a.values[diagonals[i]] = from_real<T>(4000);
  }
  const array<T> x = uniforms<T>(rows, 2);
  const auto plain = [&](T* y) {
    for (index i = first; i < rows; ++i) {
      T sum = x[i];
      for (index k = a.pointers[i]; k < diagonals[i]; ++k) sum -= mul(a.values[k], y[a.columns[k]]);
      y[i] = plain_quotient(sum, a.values[diagonals[i]]);
    }
  };
  array<T> expected(rows);
  // The short rows hold nothing but their diagonal, so one division solves each. The long rows
  // read these results, yet neither timed loop computes them.
  for (index i = 0; i < first; ++i) expected[i] = plain_quotient(x[i], a.values[diagonals[i]]);
  // The copy must come after the short rows are solved and before the plain loop runs: it gives
  // the kernel the values it depends on without giving it the answers.
  array<T> y = expected;
  plain(expected.data());
  const auto ours = [&] {
    for (index k = first; k < rows; ++k)
      kernel(0, std::int32_t(k), unit, a.values.data(), a.columns.data(), a.pointers.data(),
             order.data(), diagonals.data(), x.data(), y.data(), 0);
  };
  ours();
  race.agree(y, expected, 32 * epsilon<T>);
  // Only the long rows are read in the timed part, so the bandwidth peer counts their values and
  // columns and leaves out the short rows.
  const index entries = a.pointers[rows] - a.pointers[first];
  race.run({.ours = ours,
            .peers = {{"plain loop", [&] { plain(y.data()); }},
                      read_bandwidth(entries * index{sizeof(T) + sizeof(std::int32_t)})}});
}

/// One symmetric Gauss-Seidel step on the upper triangle, as a textbook writes it.
template <class T>
void plain_gauss_seidel(const stencil_system<T>& s, const T* b, T* x, T* work) {
  const auto& a = s.a;
  const index n = a.rows();
  for (index i = 0; i < n; ++i) work[i] = T{};
  // The step starts with work = U x, where U is the part right of the diagonal, taken from the old
  // x.
  for (index i = 0; i < n; ++i)
    for (index k = s.diagonals[i] + 1; k < a.pointers[i + 1]; ++k)
      work[i] += mul(x[a.columns[k]], a.values[k]);
  for (index i = 0; i < n; ++i) x[i] = b[i] - work[i];
  // This solves (D + L) x = b - U x, where L is the transpose of U and is not read from storage.
  // Row i of U is column i of L, so once x[i] is final its share is subtracted from all later
  // rows.
  for (index i = 0; i < n; ++i) {
    x[i] = plain_quotient(x[i], a.values[s.diagonals[i]]);
    for (index k = s.diagonals[i] + 1; k < a.pointers[i + 1]; ++k)
      x[a.columns[k]] -= mul(a.values[k], x[i]);
  }
  for (index i = 0; i < n; ++i) work[i] = T{};
  // Now work = L x, again through the rows of U, so the products are scattered to the columns
  // instead of being summed per row.
  for (index i = 0; i < n; ++i)
    for (index k = s.diagonals[i] + 1; k < a.pointers[i + 1]; ++k)
      work[a.columns[k]] += mul(a.values[k], x[i]);
  for (index i = 0; i < n; ++i) x[i] = b[i] - work[i];
  // The backward half solves (D + U) x = b - L x. Here U is at hand by rows, so each row gathers
  // the x already found below it.
  for (index i = n - 1; i >= 0; --i) {
    T sum = x[i];
    for (index k = s.diagonals[i] + 1; k < a.pointers[i + 1]; ++k)
      sum -= mul(x[a.columns[k]], a.values[k]);
    x[i] = plain_quotient(sum, a.values[s.diagonals[i]]);
  }
}

template <class T>
void gauss_seidel(race& race, auto* kernel) {
  // The full stencil is stored, while the descriptor names the upper triangle; the plain loop
  // likewise reads only from the diagonal onwards.
  const stencil_system<T> s(false);
  const index n = s.a.rows();
  const array<T> b = uniforms<T>(n, 3), start = uniforms<T>(n, 4);
  // Both sides start from the same vector and update it in place. They are compared after exactly
  // one step each; the timed runs then carry on from wherever the last one ended.
  array<T> x = start, expected = start, work(n);
  constexpr qel_sparse_structure_descr descr{QEL_SPARSE_SYMMETRIC, QEL_SPARSE_UPPER,
                                             QEL_SPARSE_NON_UNIT};
  const auto ours = [&] {
    kernel(std::int32_t(n), s.a.values.data(), s.a.pointers.data(), s.a.pointers.data() + 1,
           s.a.columns.data(), one<T>, b.data(), x.data(), &descr);
  };
  ours();
  plain_gauss_seidel(s, b.data(), expected.data(), work.data());
  race.agree(x, expected, 64 * epsilon<T>);
  race.run({.ours = ours,
            .peers = {{"plain loop",
                       [&] { plain_gauss_seidel(s, b.data(), expected.data(), work.data()); }},
                      read_bandwidth(s.a.bytes())}});
}

void dot(race& race) {
  const index n = 100'000;
  const array<double> u = uniforms<double>(n, 5), v = uniforms<double>(n, 6);
  const routine ddot = openblas("ddot_");
  // The BLAS routine takes its length and strides by address, so they need named variables.
  const int count = int(n), step = 1;
  double ours = 0, theirs = 0;
  qel_sparse_d_dot_ker_i4_avx512_kor(std::int32_t(n), u.data(), v.data(), &ours);
  theirs = ddot.call<double>(&count, u.data(), &step, v.data(), &step);
  race.agree(array<double>{ours}, array<double>{theirs}, 1e-12);
  race.run(
      {.ours =
           [&] { qel_sparse_d_dot_ker_i4_avx512_kor(std::int32_t(n), u.data(), v.data(), &ours); },
       .peers = {{"OpenBLAS",
                  [&] { theirs = ddot.call<double>(&count, u.data(), &step, v.data(), &step); }}},
       .flops = 2.0 * n});
}

const cases solve_cases([] {
  add("sparse solve/d CSR lower rows 27-point 64^3", [](race& race) {
    row_solves<double>(race, true, qel_sparse_d_csr_ntl_sv_ker_i4_avx512_kor, 1.0);
  });
  add("sparse solve/d CSR upper rows 27-point 64^3", [](race& race) {
    row_solves<double>(race, false, qel_sparse_d_csr_ntu_sv_ker_i4_avx512_kor, 1.0);
  });
  add("sparse solve/s CSR lower rows 27-point 64^3", [](race& race) {
    row_solves<float>(race, true, qel_sparse_s_csr_ntl_sv_ker_i4_avx512_kor, 1.0f);
  });
  add("sparse solve/z CSR lower rows 27-point 64^3", [](race& race) {
    // The z kernels take the unit by address and the c kernels by value, hence the named variable
    // here.
    const cdouble alpha = one<cdouble>;
    row_solves<cdouble>(race, true, qel_sparse_z_csr_ntl_sv_ker_i4_avx512_kor, &alpha);
  });
  add("sparse solve/c CSR lower rows 27-point 64^3", [](race& race) {
    row_solves<cfloat>(race, true, qel_sparse_c_csr_ntl_sv_ker_i4_avx512_kor, one<cfloat>);
  });
  add("sparse solve/c CSR upper rows 27-point 64^3", [](race& race) {
    row_solves<cfloat>(race, false, qel_sparse_c_csr_ntu_sv_ker_i4_avx512_kor, one<cfloat>);
  });
  add("sparse symgs/d default 27-point 64^3", [](race& race) {
    gauss_seidel<double>(race, qel_sparse_d_csr__g_n_symgs_def_i4_avx512_kor);
  });
  add("sparse symgs/c default 27-point 64^3", [](race& race) {
    gauss_seidel<cfloat>(race, qel_sparse_c_csr__g_n_symgs_def_i4_avx512_kor);
  });
  add("sparse dot/d 100,000", dot);
  add("sparse solve/d CSR lower, rows of 3000", [](race& race) {
    long_row_solves<double>(race, qel_sparse_d_csr_ntl_sv_ker_i4_avx512_kor, 1.0);
  });
  add("sparse solve/s CSR lower, rows of 3000", [](race& race) {
    long_row_solves<float>(race, qel_sparse_s_csr_ntl_sv_ker_i4_avx512_kor, 1.0f);
  });
  add("sparse solve/c CSR lower, rows of 3000", [](race& race) {
    long_row_solves<cfloat>(race, qel_sparse_c_csr_ntl_sv_ker_i4_avx512_kor, one<cfloat>);
  });
  add("sparse solve/z CSR lower, rows of 3000", [](race& race) {
    long_row_solves<cdouble>(race, qel_sparse_z_csr_ntl_sv_ker_i4_avx512_kor, &one<cdouble>);
  });
});

}  // namespace
}  // namespace qel::bench

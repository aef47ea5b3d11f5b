/*
 * Times compressed-row kernels that multiply a sparse matrix by several columns, or solve for
 * several right-hand sides, against plain loops. `by_rows` and `by_columns` write the loop for
 * their storage order and pass it with the matrix to `race_product`, which allocates, compares and
 * times. `solve` does all this itself because it overwrites its input. Slices are given to the
 * kernels as 1 .. last, even where the matrix is zero-based.
 */
#include "bench/support/race.h"
#include "bench/support/sparse_matrices.h"
#include "qel/spblas.h"

namespace qel::bench {
namespace {

// Raises the columns only: the row pointers keep starting at 0. The argument is a copy, so the
// caller's matrix stays zero-based for the plain loop.
template <class T>
csr_matrix<T> one_based(csr_matrix<T> a) {
  for (auto& column : a.columns) ++column;
  return a;
}

/// C := op(A) B with n columns, up to `last`. `plain(b, c)` does the same.
template <class T>
void race_product(race& race, auto* kernel, const csr_matrix<T>& a, int n, int ld, int last,
                  auto plain) {
  const int first = 1, m = a.rows();
  const T beta{};
  const array<T> b = uniforms<T>(index{m} * n, 2);
  // Both arrays are compared whole, all n columns, even when only the first few are computed.
  // Kernel and loop must therefore leave the remaining columns untouched.
  array<T> c(b.size()), expected(b.size());
  const auto ours = [&] {
    // Row i runs from pointers[i] to pointers[i + 1], so one array shifted by one element serves
    // as both starts and ends. The zero beta spares clearing c.
    kernel(&first, &last, &m, &n, &m, &one<T>, a.values.data(), a.columns.data(), a.pointers.data(),
           a.pointers.data() + 1, b.data(), &ld, c.data(), &ld, &beta);
  };
  const auto theirs = [&] { plain(b.data(), expected.data()); };
  ours(), theirs();
  race.agree(c, expected, 32 * epsilon<T>);
  race.run({.ours = ours, .peers = {{"plain loop", theirs}}});
}

enum class form { general, transposed, lower, lower_symmetric };

template <form Form, class T>
void by_rows(race& race, auto* kernel, const csr_matrix<T>& a, int n) {
  // The general kernel is sliced by rows of A, the other forms by columns of B, so `last` is
  // 97,336 for the first at edge 46 but 32 for the transposed case with 32 columns.
  race_product(race, kernel, a, n, n, Form == form::general ? a.rows() : n, [&](const T* b, T* c) {
    // Adds a multiple of one row of B to one row of C. Transposing or mirroring an entry is then
    // just an exchange of `to` and `from`.
    const auto add = [&](index to, T value, index from) {
      for (index j = 0; j < n; ++j)
        c[to * n + j] = add_product(value, b[from * n + j], c[to * n + j]);
    };
    std::fill_n(c, index{a.rows()} * n, T{});
    for (index i = 0; i < a.rows(); ++i)
      for (index k = a.pointers[i]; k < a.pointers[i + 1]; ++k) {
        const index column = a.columns[k];
        // An entry v at (5, 2) adds v * B[2] to C[5] in the general and lower forms, v * B[5] to
        // C[2] when transposed, and both when symmetric. An entry at (5, 7) is skipped by both
        // lower forms, and the diagonal is never mirrored.
        if (Form == form::general || (Form != form::transposed && column <= i))
          add(i, a.values[k], column);
        if (Form == form::transposed || (Form == form::lower_symmetric && column < i))
          add(column, a.values[k], i);
      }
  });
}

// `hermitian` also serves real symmetric matrices, where conj changes nothing.
enum class mirror { none, hermitian, skew };

/// The first `width` of n columns.
template <mirror Mirror, class T>
void by_columns(race& race, auto* kernel, const csr_matrix<T>& a, int n, int width) {
  const index m = a.rows();
  // The raised copy is a temporary that lives until this call returns; the loop below reads the
  // zero-based `a`.
  race_product(race, kernel, one_based(a), n, m, width, [&](const T* b, T* c) {
    for (index j = 0; j < width; ++j, b += m, c += m) {
      if (Mirror == mirror::none) {
        plain_csr_product(a, b, c);
        continue;
      }
      // c needs no clearing here: c[i] is assigned when row i ends, and the mirrored entries add
      // only to c[column] with column < i, which earlier rows have already set.
      for (index i = 0; i < m; ++i) {
        // The mirror of a skew entry v is -v; the sign is moved to b[i] once per row.
        const T factor = Mirror == mirror::skew ? -b[i] : b[i];
        T sum{};
        for (index k = a.pointers[i]; k < a.pointers[i + 1]; ++k) {
          const index column = a.columns[k];
          // The bound is i + 1, which lets the diagonal in, except for skew matrices, where it is
          // i and a stored diagonal is ignored.
          if (column < i + (Mirror != mirror::skew)) sum = add_product(a.values[k], b[column], sum);
          if (column < i) c[column] = add_product(conj(a.values[k]), factor, c[column]);
        }
        c[i] = sum;
      }
    }
  });
}

/// A lower triangle with n row-major right-hand sides, which both sides first copy.
template <bool Transposed>
void solve(race& race, auto* kernel, index edge, int n) {
  auto a = stencil_matrix<double>(stencil::lower_cube, edge);
  const int first = 1, m = a.rows(), shift = 0;
  // Relies on the diagonal being the last entry of each row, as do the loops below, which stop
  // before it and divide by it.
  for (index i = 0; i < m; ++i) a.values[a.pointers[i + 1] - 1] = 16;
  const array<double> b = uniforms<double>(index{m} * n, 2);
  array<double> ours_x = b, plain_x = b;
  const auto ours = [&] {
    ours_x = b;
    kernel(&first, &n, &m, &n, nullptr, a.values.data(), a.columns.data(), a.pointers.data(),
           a.pointers.data() + 1, ours_x.data(), &n, &shift);
  };
  // Passing the width as an integral_constant fixes it at compile time, so that with one
  // right-hand side the loops over j disappear.
  const auto plain_with = [&](auto width) {
    plain_x = b;
    double* x = plain_x.data();
    for (index step = 0; step < m; ++step) {
      const index i = Transposed ? m - 1 - step : step, last = a.pointers[i + 1] - 1;
      const auto divide = [&] {
        for (index j = 0; j < width; ++j) x[i * width + j] /= a.values[last];
      };
      // Transposed, row i is final once divided, and its multiples are then subtracted from the
      // earlier rows named by its columns. Otherwise row i first gathers from solved rows and is
      // divided last, so the two divisions cannot change places.
      if (Transposed) divide();
      for (index k = a.pointers[i]; k < last; ++k) {
        const index to = Transposed ? a.columns[k] : i, from = Transposed ? i : a.columns[k];
        const double value = a.values[k];
        for (index j = 0; j < width; ++j)
          x[to * width + j] = fnma(value, x[from * width + j], x[to * width + j]);
      }
      if (!Transposed) divide();
    }
  };
  const auto plain = [&] {
    n == 1 ? plain_with(std::integral_constant<index, 1>{}) : plain_with(index{n});
  };
  ours(), plain();
  race.agree(ours_x, plain_x, 32 * epsilon<double>);
  race.run({.ours = ours, .peers = {{"plain loop", plain}}});
}

// The stem must end in the operation: dcsr0ng__c__mm gives
// qel_spblas_lp64_avx512_kor_dcsr0ng__c__mmout_par.
#define QEL_KERNEL(stem) qel_spblas_lp64_avx512_kor_##stem##out_par

const cases csr_mm([] {
  using enum stencil;
  constexpr index edge = 46;  // About 100,000 rows.
  for (const int n : {16, 40})
    add("csr_mm/d by rows, 27-point x " + std::to_string(n), [=](race& race) {
      by_rows<form::general>(race, QEL_KERNEL(dcsr0ng__c__mm), stencil_matrix<double>(cube, edge),
                             n);
    });
  add("csr_mm/d transposed by rows, 27-point x 32", [](race& race) {
    by_rows<form::transposed>(race, QEL_KERNEL(dcsr0tg__c__mm), stencil_matrix<double>(cube, edge),
                              32);
  });
  add("csr_mm/s triangle by rows, rows of 100 x 16", [](race& race) {
    by_rows<form::lower>(race, QEL_KERNEL(scsr0ntlnc__mm), random_rows<float>(20'000, 100), 16);
  });
  add("csr_mm/d symmetric by rows, 27-point x 16", [](race& race) {
    by_rows<form::lower_symmetric>(race, QEL_KERNEL(dcsr0nslnc__mm),
                                   stencil_matrix<double>(lower_cube, edge), 16);
  });

  // B and C have n columns, of which the kernel gets the first `width`: the row case holds 16 and
  // multiplies 4. Edge 20 gives 8,000 rows.
  struct shape {
    const char* order;
    index edge;
    int n, width;
  };
  for (const shape s : {shape{"column", 20, 16, 16}, {"row", edge, 16, 4}, {"block", edge, 16, 16}})
    add(std::string("csr_mm/d by columns, ") + s.order + " order", [=](race& race) {
      by_columns<mirror::none>(race, QEL_KERNEL(dcsr1ng__f__mm),
                               stencil_matrix<double>(cube, s.edge), s.n, s.width);
    });
  add("csr_mm/z Hermitian by columns, 27-point x 8", [](race& race) {
    by_columns<mirror::hermitian>(race, QEL_KERNEL(zcsr1nhlnf__mm),
                                  stencil_matrix<cdouble>(lower_cube, edge), 8, 8);
  });
  add("csr_mm/d symmetric by columns, 27-point x 8", [](race& race) {
    by_columns<mirror::hermitian>(race, QEL_KERNEL(dcsr1nslnf__mm),
                                  stencil_matrix<double>(lower_cube, edge), 8, 8);
  });

  for (const int n : {1, 8})
    add("csr_mm/d skew by columns, 27-point x " + std::to_string(n), [=](race& race) {
      by_columns<mirror::skew>(race, QEL_KERNEL(dcsr1nal_f__mm),
                               stencil_matrix<double>(lower_cube, edge), n, n);
    });

  for (const int n : {1, 32}) {
    add("csr_solve/d lower, 27-point x " + std::to_string(n),
        [=](race& race) { solve<false>(race, QEL_KERNEL(dcsr0ntlnc__sm), edge, n); });
    add("csr_solve/d transposed, 27-point x " + std::to_string(n),
        [=](race& race) { solve<true>(race, QEL_KERNEL(dcsr0ttlnc__sm), edge, n); });
  }
});

}  // namespace
}  // namespace qel::bench

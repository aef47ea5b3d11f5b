/*
 * Times forward substitution with a lower block triangle through two kernels: one solves all block
 * rows in a single call, the other is called once for each block row and is also given the order
 * and diagonal positions. The matrix is built once per case, and both the kernel and the plain
 * loop read it and the same right-hand side but write to separate arrays. The two results must
 * agree before the race is timed.
 */
#include "bench/support/race.h"
#include "qel/sparse.h"

namespace qel::bench {
namespace {

/// The lower block triangle of n block rows with the blocks of block columns i - 13 to i, stored by
/// rows, and a dominant diagonal in each diagonal block, which is lower triangular.
struct block_triangle {
  index rows, size;
  std::vector<int> begins, columns, diagonals, order;
  array<double> values, x;

  block_triangle(index rows, index size) : rows(rows), size(size) {
    for (index i = 0; i < rows; ++i) {
      begins.push_back(int(columns.size()));
      for (index j = std::max<index>(0, i - 13); j <= i; ++j) columns.push_back(int(j));
      // Column i is pushed last, so the diagonal block closes its row: rows 0, 1 and 2 have it at
      // positions 0, 2 and 5.
      diagonals.push_back(int(columns.size()) - 1);
      order.push_back(int(i));
    }
    begins.push_back(int(columns.size()));
    const index bb = size * size;
    values = uniforms<double>(index(columns.size()) * bb, 2);
    for (index i = 0; i < rows; ++i)
      for (index r = 0; r < size; ++r) {
        double* line = values.data() + diagonals[i] * bb + r * size;
        // Scaled by the block size because a scalar row holds up to 14 * size entries.
        line[r] = 30.0 * double(size);
        for (index q = r + 1; q < size; ++q) line[q] = 0;
      }
    x = uniforms<double>(rows * size, 3);
  }

  index bytes() const {
    // x counts twice, once for the right-hand side and once for the solution of equal length.
    return index((values.size() + 2 * x.size()) * sizeof(double) + columns.size() * sizeof(int));
  }

  /// Block forward substitution as a textbook writes it.
  void plain(double* y) const {
    const index b = size, bb = b * b;
    for (index i = 0; i < rows; ++i) {
      for (index r = 0; r < b; ++r) {
        double sum = x[i * b + r];
        // Stopping before the diagonal block keeps to block columns below i, whose part of y is
        // already final.
        for (index k = begins[i]; k < diagonals[i]; ++k) {
          const double* block = values.data() + k * bb + r * b;
          const double* s = y + columns[k] * b;
          for (index q = 0; q < b; ++q) sum -= block[q] * s[q];
        }
        const double* d = values.data() + diagonals[i] * bb + r * b;
        // Inside the diagonal block only the unknowns solved just before, 0 to r - 1, are
        // subtracted, so r must ascend.
        for (index q = 0; q < r; ++q) sum -= d[q] * y[i * b + q];
        y[i * b + r] = sum / d[r];
      }
    }
  }
};

void race_solve(race& race, index rows, index size, bool unoptimised) {
  const block_triangle a(rows, size);
  array<double> ours(rows * size), theirs(ours.size());
  const int b = int(size), n = int(rows);
  const auto run = [&] {
    if (unoptimised) {
      qel_sparse_d_bsr_nt_sv_noopt_i4_avx512_kor(n, b, 0, 1.0, a.values.data(), a.columns.data(),
                                                 a.begins.data(), a.begins.data() + 1, a.x.data(),
                                                 ours.data(), QEL_SPARSE_NON_UNIT, 0, 'L');
      return;
    }
    // Ascending k is required: block row k needs the solution of up to 13 block rows before it.
    for (int k = 0; k < n; ++k)
      qel_sparse_d_bsr_ntl_sv_ker_i4_avx512_kor(
          0, k, b, 0, 1.0, a.values.data(), a.columns.data(), a.begins.data(), a.order.data(),
          a.diagonals.data(), a.x.data(), ours.data(), 0, nullptr, QEL_SPARSE_TRIANGULAR, 0);
  };
  const auto plain = [&] { a.plain(theirs.data()); };
  run(), plain();
  race.agree<double>(ours, theirs, 1e-10);
  // Two operations per stored value, with the zeros above the diagonal of the diagonal blocks
  // counted too.
  race.run({.ours = run,
            .peers = {{"plain loop", plain}, read_bandwidth(a.bytes())},
            .flops = 2.0 * double(a.values.size())});
}

const cases bsr_solve([] {
  for (const index size : {2, 3, 4, 8, 16}) {
    // Fewer rows for larger blocks keep the stored values between about 1.1 million (size 2) and
    // 3.6 million (size 16).
    const index rows = size <= 3 ? 20'000 : size == 4 ? 10'000 : size == 8 ? 2'500 : 1'000;
    const std::string shape =
        std::to_string(rows) + " block rows of 14 blocks of " + std::to_string(size);
    add("bsr_solve/d lower rows, " + shape,
        [=](race& race) { race_solve(race, rows, size, false); });
    add("bsr_solve/d unanalysed lower, " + shape,
        [=](race& race) { race_solve(race, rows, size, true); });
  }
});

}  // namespace
}  // namespace qel::bench

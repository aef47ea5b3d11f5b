/*
 * Times a sparse matrix in compressed rows times a dense matrix, once with the dense arrays stored
 * by rows and once by columns. Each race builds its pattern, fills the values, runs kernel and
 * plain loop once into separate arrays, checks that they agree within 1e-12 and then times both.
 * The layout decides the shape of the plain loop: by rows it adds whole rows of b, by columns it
 * forms one dot product per result entry.
 */
#include "bench/support/race.h"
#include "qel/sparse.h"

namespace qel::bench {
namespace {

/// 27 entries a row, in the columns i - 13 to i + 13 wrapped round, times a dense matrix by rows.
void race_rows(race& race, index rows, index width) {
  std::vector<int> pointers{0}, columns;
  for (index i = 0; i < rows; ++i) {
    // Adding rows keeps the remainder from going negative: with 4000 rows, row 0 starts at column
    // 3987. Wrapped rows are therefore not in ascending order, and the 27 columns are distinct
    // only if rows is at least 27.
    for (index d = -13; d <= 13; ++d) columns.push_back(int((i + d + rows) % rows));
    pointers.push_back(int(columns.size()));
  }
  const array<double> values = uniforms<double>(index(columns.size()), 2),
                      b = uniforms<double>(rows * width, 3);
  array<double> ours(rows * width), theirs(ours.size());
  const double alpha = 1.5;
  const auto run = [&] {
    qel_sparse_d_csr_ng_n_mm_c_ker_i4_avx512_kor(0, int(rows), int(width), alpha, values.data(),
                                                 columns.data(), pointers.data(), nullptr, b.data(),
                                                 0, ours.data(), 0, 0.0, 0);
  };
  const auto plain = [&] {
    for (index i = 0; i < rows; ++i) {
      double* c = theirs.data() + i * width;
      // Clearing first lets the closure run repeatedly with the same result.
      for (index j = 0; j < width; ++j) c[j] = 0;
      for (index k = pointers[i]; k < pointers[i + 1]; ++k) {
        const double* row = b.data() + columns[k] * width;
        for (index j = 0; j < width; ++j) c[j] += values[k] * row[j];
      }
      // Scaling the finished row applies alpha once per result entry instead of once per term.
      for (index j = 0; j < width; ++j) c[j] *= alpha;
    }
  };
  run(), plain();
  race.agree<double>(ours, theirs, 1e-12);
  race.run({.ours = run,
            .peers = {{"plain loop", plain}},
            .flops = 2.0 * double(columns.size() * width)});
}

/// `per_row` entries a row, spread over the columns, times a dense matrix by columns.
void race_columns(race& race, index rows, index per_row, index width) {
  std::vector<int> pointers{0}, columns;
  for (index i = 0; i < rows; ++i) {
    // The step of 131 shares no factor with the 25,000 or 2,500 rows used below, so a row has no
    // duplicate columns. They may wrap: with 2,500 rows, row 0 goes from 2489 at d = 19 to 120 at
    // d = 20.
    for (index d = 0; d < per_row; ++d) columns.push_back(int((i * 7 + d * 131) % rows));
    pointers.push_back(int(columns.size()));
  }
  const array<double> values = uniforms<double>(index(columns.size()), 2),
                      b = uniforms<double>(rows * width, 3);
  array<double> ours(rows * width), theirs(ours.size());
  const double alpha = 1.5;
  const auto run = [&] {
    qel_sparse_d_csr_ng_n_mm_f_ker_i4_avx512_kor(
        0, int(rows), int(width), alpha, values.data(), columns.data(), pointers.data(),
        pointers.data() + 1, b.data(), int(rows), ours.data(), int(rows), 0.0, 0);
  };
  const auto plain = [&] {
    for (index j = 0; j < width; ++j)
      for (index i = 0; i < rows; ++i) {
        // Column j of both dense arrays starts at j * rows, the same stride that the kernel is
        // given as int(rows).
        double sum = 0;
        for (index k = pointers[i]; k < pointers[i + 1]; ++k)
          sum += values[k] * b[columns[k] + j * rows];
        theirs[i + j * rows] = alpha * sum;
      }
  };
  run(), plain();
  race.agree<double>(ours, theirs, 1e-12);
  race.run({.ours = run,
            .peers = {{"plain loop", plain}},
            .flops = 2.0 * double(columns.size() * width)});
}

const cases csr_mm([] {
  // Dividing by the width holds the dense arrays at 400,000 values, so each width does the same
  // 21.6 million operations.
  for (index width : {8, 32, 100})
    add("csr_mm/d rows of 27 times " + std::to_string(width) + " columns",
        [=](race& race) { race_rows(race, 400'000 / width, width); });
  // Both cases have 125,000 entries, in 25,000 rows of 5 or 2,500 rows of 50.
  for (index per_row : {5, 50})
    add("csr_mm/d rows of " + std::to_string(per_row) + " times 16 columns by columns",
        [=](race& race) { race_columns(race, 2'000'000 / (per_row * 16), per_row, 16); });
});

}  // namespace
}  // namespace qel::bench

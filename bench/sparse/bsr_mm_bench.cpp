#include "bench/support/race.h"
#include "qel/sparse.h"

namespace qel::bench {
namespace {

/// 27 blocks of 4 a block row, in the block columns i - 13 to i + 13 wrapped round, stored by
/// columns, times a dense matrix of `width` columns stored by columns. Blocks and dense matrices by
/// columns take the direct path; a block flag of 2 reads them the same way through the tile.
void race_blocks(race& race, index rows, index width, int block_flag) {
  constexpr index size = 4;
  std::vector<int> pointers{0}, columns;
  for (index i = 0; i < rows; ++i) {
    for (index d = -13; d <= 13; ++d) columns.push_back(int((i + d + rows) % rows));
    pointers.push_back(int(columns.size()));
  }
  const index n = rows * size;
  const array<double> values = uniforms<double>(index(columns.size()) * size * size, 2),
                      b = uniforms<double>(n * width, 3);
  array<double> ours(n * width), theirs(ours.size());
  const double alpha = 1.5;
  const auto run = [&] {
    qel_sparse_d_bsr_ng_n_mm_rows_i4_avx512_kor(
        0, int(rows), 0, int(width), size, block_flag, pointers.data(), columns.data(),
        values.data(), alpha, 1, b.data(), int(n), 0.0, ours.data(), int(n), 0);
  };
  const auto plain = [&] {
    for (index j = 0; j < width; ++j)
      for (index i = 0; i < rows; ++i)
        for (index r = 0; r < size; ++r) {
          double sum = 0;
          for (index k = pointers[i]; k < pointers[i + 1]; ++k) {
            const double* block = values.data() + k * size * size;
            const double* x = b.data() + columns[k] * size + j * n;
            for (index l = 0; l < size; ++l) sum += block[r + l * size] * x[l];
          }
          theirs[i * size + r + j * n] = alpha * sum;
        }
  };
  run(), plain();
  race.agree<double>(ours, theirs, 1e-12);
  race.run({.ours = run,
            .peers = {{"plain loop", plain}},
            .flops = 2.0 * double(values.size() * width)});
}

const cases bsr_mm([] {
  for (int flag : {1, 2})
    add(std::string("bsr_mm/d blocks of 4 times 32 columns, ") + (flag == 1 ? "direct" : "tile"),
        [=](race& race) { race_blocks(race, 2'000, 32, flag); });
});

}  // namespace
}  // namespace qel::bench

// Matrix copies and square transpositions, shared among a team.
#include "core/threads/team.h"
#include "qel/core/trans.h"
#include "qel/trans.h"
#include "support/options.h"
#include "support/range.h"

namespace qel::core {
namespace {

/// The elements in a cache line, which is also the side of a tile.
template <class T>
constexpr index tile_side = 64 / sizeof(T);

/// Each member writes whole lines of B, so that a share of a dense copy is dense too.
template <class T, class Sequential>
void copy_in_team(Sequential copy, char ordering, char op, index rows, index cols, T alpha,
                  const T* a, index lda, index stridea, T* b, index ldb, index strideb) {
  constexpr index bytes_per_member = 32768;
  const bool transposing = is_letter(op, 'T') || is_letter(op, 'C');
  // A line of B is a row of A for row ordering without transposition or column ordering with it,
  // and otherwise a column of A.
  const bool split_rows = is_letter(ordering, 'R') != transposing;
  const index lines = split_rows ? rows : cols, groups = ceil_div(lines, tile_side<T>);
  // Each member needs 32768 bytes of elements and a group of lines: 100 x 100 doubles are 80000
  // bytes in 13 groups, so at most 2 members. A result of 0 still runs as one member.
  const index useful = std::min(groups, rows * cols * index{sizeof(T)} / bytes_per_member);

  run_team(int(std::min<index>(team_size(), useful)), [&](int member, int members) {
    const range share = balanced_share(groups, members, member);
    const index first = share.begin * tile_side<T>;
    // The last group may be partial: with 100 lines of doubles, group 13 would end at 104 and is
    // cut to 100.
    const index count = std::min(share.end * tile_side<T>, lines) - first;
    // When transposing, line `first` of B starts `first` elements along a line of A, hence
    // stridea.
    copy(ordering, op, split_rows ? count : rows, split_rows ? cols : count, alpha,
         a + first * (transposing ? stridea : lda), lda, stridea, b + first * ldb, ldb, strideb);
  });
}

/// Declines when there is only one thread.
template <class T, class Bands>
bool transpose_in_team(index n, T* ab, index lda, Bands bands) {
  const index tiled = round_down(n, tile_side<T>);
  const int wanted = int(std::min<index>(team_size(), n / tile_side<T>));
  // Nothing in ab has changed yet, so the caller can still transpose it another way; n below two
  // tiles ends here too.
  if (wanted <= 1) return false;

  run_team(wanted, [&](int member, int members) {
    bands(n, ab, lda, member, members);
    const range share = balanced_share(n, members, member);
    // These swaps take each pair whose larger index is at least `tiled` once, from its smaller
    // index: for n = 21 doubles, columns 16 to 20. `bands` must leave those pairs alone, or they
    // would be swapped back.
    for (index i = share.begin; i < share.end; ++i)
      for (index j = std::max(tiled, i + 1); j < n; ++j)
        std::swap(ab[i * lda + j], ab[j * lda + i]);
  });
  return true;
}

}  // namespace
}  // namespace qel::core

using namespace qel;

#define QEL_TRANS_DRIVERS(p, T)                                                                    \
  void qel_trans_qel_##p##omatcopy2_par(char ordering, char op, uint64_t rows, uint64_t cols,      \
                                        T alpha, const T* a, uint64_t lda, uint64_t stridea, T* b, \
                                        uint64_t ldb, uint64_t strideb) {                          \
    core::copy_in_team(qel_trans_avx512_kor_qel_##p##omatcopy2_seq, ordering, op, rows, cols,      \
                       alpha, a, lda, stridea, b, ldb, strideb);                                   \
  }                                                                                                \
  int32_t qel_trans_qel_##p##imatcopy_square_t_par(uint64_t n, T* ab, uint64_t lda,                \
                                                   qel_trans_##p##tile_bands bands) {              \
    return core::transpose_in_team(n, ab, lda, bands);                                             \
  }

// The tile side follows from T: 16 for float, 8 for double and cfloat, 4 for cdouble.
QEL_TRANS_DRIVERS(s, float)
QEL_TRANS_DRIVERS(d, double)
QEL_TRANS_DRIVERS(c, cfloat)
QEL_TRANS_DRIVERS(z, cdouble)

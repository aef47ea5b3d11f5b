// Diagonal storage, and the walk over it that every product shares.
//
// Column s of `values` holds the stored diagonal s, whose distance d = column - row is
// `distances[s]`; its entry in row i of A, which is A(i, i + d), lies at values[i + s * ld]. A
// transposed product takes the diagonal as the one of distance e = -d of A^T, whose row i holds
// the stored entry of row i + e.
//
// The rows of op(A) go in blocks of 20000 and its columns in blocks of 5000, the last block of each
// taking the remainder. Within a pair of blocks the stored diagonals come in their stored order,
// each as the piece of rows whose column lies in the column block. That order, column block first,
// is the order in which an element of the result gets its terms.
#pragma once

#include "spblas/member.h"
#include "support/range.h"

namespace qel::spblas {

/// Which stored distances a member reads.
enum class distances { all, nonpositive, negative, nonnegative, positive, main };

constexpr bool keeps(distances kept, index d) {
  switch (kept) {
    case distances::all: return true;
    case distances::nonpositive: return d <= 0;
    case distances::negative: return d < 0;
    case distances::nonnegative: return d >= 0;
    case distances::positive: return d > 0;
    case distances::main: return d == 0;
  }
  return false;
}

/// The term of the other triangle that a stored entry off the main diagonal stands for.
enum class mirror { none, plus, minus };

/// What tells the products apart.
struct product_kind {
  distances kept = distances::all;
  bool transposed = false;
  bool conjugate_direct = false, conjugate_mirror = false;
  mirror image = mirror::none;
  bool unit = false;
  /// A Hermitian main diagonal counts as stored, unconjugated in both operations.
  bool main_as_stored = false;

  constexpr bool conjugates_main() const { return conjugate_direct && !main_as_stored; }
};

/// The distances of one triangle, with or without the main diagonal.
constexpr distances triangle_of(triangle part, bool with_main) {
  if (part == triangle::lower) return with_main ? distances::nonpositive : distances::negative;
  return with_main ? distances::nonnegative : distances::positive;
}

consteval product_kind kind_of(member m) {
  const bool transposes = m.op == operation::transpose || m.op == operation::conjugate_transpose;
  const bool conjugates = m.op != operation::plain && m.op != operation::transpose;
  const distances own = triangle_of(m.part, !m.unit());
  switch (m.shape) {
    case structure::general: return {.transposed = transposes, .conjugate_direct = conjugates};
    case structure::diagonal: return {.kept = distances::main, .conjugate_direct = conjugates};
    case structure::symmetric:
      return {.kept = own,
              .conjugate_direct = conjugates,
              .conjugate_mirror = conjugates,
              .image = mirror::plus,
              .unit = m.unit()};
    case structure::hermitian:
      return {.kept = own,
              .conjugate_direct = m.op == operation::transpose,
              .conjugate_mirror = m.op == operation::plain,
              .image = mirror::plus,
              .unit = m.unit(),
              .main_as_stored = true};
    case structure::skew:
      // Transposed, the letter l names the lower triangle of A^T: the stored positive distances.
      if (m.op == operation::transpose)
        return {.kept = triangle_of(m.part == triangle::lower ? triangle::upper : triangle::lower,
                                    false),
                .transposed = true,
                .image = mirror::minus};
      return {.kept = triangle_of(m.part, false),
              .conjugate_direct = conjugates,
              .conjugate_mirror = conjugates,
              .image = mirror::minus};
    case structure::triangular:
      return {
          .kept = own, .transposed = transposes, .conjugate_direct = conjugates, .unit = m.unit()};
  }
  return {};
}

/// The stored diagonals, with all sizes widened.
template <class T, class I>
struct dia_view {
  const T* values;
  index ld;
  const I* distance;
  index count;

  const T* column(index s) const { return values + s * ld; }
};

/// One diagonal within a pair of blocks: op(A)(i, i + e) for rows begin <= i < end, whose values
/// are value[i].
template <class T>
struct dia_piece {
  range rows;
  index e;
  const T* value;
};

/// The blocks of n rows or columns: n / min(n, size) of them, for n > 0.
struct blocks {
  index n, size, count;

  constexpr blocks(index n, index size) : n(n), size(std::min(n, size)), count(n / this->size) {}
  constexpr range operator[](index b) const {
    return {b * size, b + 1 == count ? n : (b + 1) * size};
  }
};

inline constexpr index row_block = 20000, column_block = 5000;

/// Calls `piece(dia_piece)` in the order of the walk, for an m x k op(A) with m, k > 0.
template <product_kind Kind, class T, class I, class Piece>
void walk(index m, index k, dia_view<T, I> a, Piece piece) {
  const blocks row_blocks(m, row_block), column_blocks(k, column_block);
  for (index rb = 0; rb < row_blocks.count; ++rb) {
    const range rows = row_blocks[rb];
    for (index cb = 0; cb < column_blocks.count; ++cb) {
      const range columns = column_blocks[cb];
      for (index s = 0; s < a.count; ++s) {
        const index d = index{a.distance[s]};
        if (!keeps(Kind.kept, d)) continue;
        const index e = Kind.transposed ? -d : d;
        const range part{std::max(rows.begin, columns.begin - e),
                         std::min(rows.end, columns.end - e)};
        if (part.empty()) continue;
        piece(dia_piece<T>{part, e, a.column(s) + (Kind.transposed ? e : 0)});
      }
    }
  }
}

}  // namespace qel::spblas

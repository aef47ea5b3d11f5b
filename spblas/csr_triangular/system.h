// A triangular system, and how a solve finds a row's diagonal and takes it out.
#pragma once

#include "arith/wide_quotient.h"
#include "spblas/member.h"
#include "support/row_strips.h"

namespace qel::spblas {

/// A row's entries on the wanted side of the diagonal, and its divisor.
template <class T, class I>
struct split_row {
  sparse_row<T, I> others;
  T divisor;
};

/// The rows of x are numbered as A's stored columns are: row i has its diagonal, and its unknowns,
/// at the `pivot` i + base. With a shift the base may be anything.
template <class T, class I>
struct csr_system {
  member kind;
  index order;
  csr_view<T, I> a;
  index base;
  dense_slice<T> x;

  csr_system(member kind, index order, const T* values, const I* columns, const I* begins,
             const I* ends, dense_slice<T> unknowns, index shift = 0)
      : kind(kind),
        order(order),
        a(classic_csr({0, order}, values, columns, begins, ends)),
        base(kind.base == 0 ? shift : 1 - shift),
        x(unknowns.numbered_from(base)) {}

  /// The value at which a search has stopped. One that has left the row gives zero.
  QEL_INLINE T divisor_at(sparse_row<T, I> row, index k) const {
    if (kind.unit() || k < 0 || k >= row.size) return {};
    return conjugates(kind.op) ? conj(row.values[k]) : row.values[k];
  }

  /// Splits row i at its first entry that is not left of the diagonal. That entry is the divisor;
  /// a unit diagonal has none, and passes over the entry only if it lies on the diagonal.
  QEL_INLINE split_row<T, I> split_forwards(index i, triangle side) const {
    const auto row = a.row(i);
    prefetch_beyond(row.values, row.columns);
    index k = 0;
    while (k < row.size && row.columns[k] < i + base) ++k;
    if (side == triangle::lower) return {row.first(k), divisor_at(row, k)};
    return {row.from(k + (k < row.size && is_diagonal(i, row.columns[k]))), divisor_at(row, k)};
  }

  /// The same from the row's end, for the lower side.
  QEL_INLINE split_row<T, I> split_backwards(index i) const {
    const auto row = a.row(i);
    index k = row.size - 1;
    while (k >= 0 && row.columns[k] > i + base) --k;
    return {row.first(k + 1 - (k >= 0 && is_diagonal(i, row.columns[k]))), divisor_at(row, k)};
  }

 private:
  bool is_diagonal(index i, index column) const { return !kind.unit() || column == i + base; }
};

enum class division { none, direct, by_reciprocal };

/// Takes a row's divisor out of the strips of that row.
template <class T>
class row_divisor {
 public:
  QEL_INLINE row_divisor(T divisor, division how)
      : how_(how),
        value_(how == division::by_reciprocal ? wide_quotient(one<T>, divisor) : divisor) {}

  /// `Lead` is for the reciprocal times v.
  template <lead Lead = lead::first, class Value, class Strip>
  QEL_INLINE Value divide(Value v, Strip strip) const {
    if (how_ == division::none) return v;
    if (how_ == division::by_reciprocal) return mul_led<Lead>(spread(value_, strip), v);
    if constexpr (is_complex<T> && !std::is_same_v<Strip, one_column>)
      return divide_lanes(v, value_);
    else
      return wide_quotient(v, spread(value_, strip));
  }

 private:
  [[gnu::noinline]] static simd::vec<T> divide_lanes(simd::vec<T> v, T divisor) {
    return simd::assemble<T>([&](int i) { return wide_quotient(v[i], divisor); });
  }

  division how_;
  T value_;
};

}  // namespace qel::spblas

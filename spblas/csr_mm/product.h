// The operands of C := alpha op(A) B + beta C, and the driver that most members share: the beta
// pass, and then a kernel that adds the product.
#pragma once

#include "spblas/csr_mv/product.h"
#include "support/row_strips.h"

namespace qel::spblas {

/// The rows of b and c are numbered as A's stored columns are: row i of A has its diagonal, and
/// its row of b and c, at the `pivot` i + base.
template <class T, class I>
struct csr_mm {
  member kind;
  range rows;
  csr_view<T, I> a;
  T alpha;
  dense_slice<const T> b;
  dense_slice<T> c;

  csr_mm columns(range kept) const {
    return {kind, rows, a, alpha, b.columns(kept), c.columns(kept)};
  }

  /// The columns whose entries count.
  column_band band(index pivot) const {
    if (kind.shape == structure::general) return {0, std::numeric_limits<index>::max()};
    return triangle_band(kind.part, pivot, !kind.unit() && kind.shape != structure::skew);
  }

  /// Calls `body(row, pivot, j, strip)` for each row of A and each strip of the slice.
  template <class Body>
  QEL_INLINE void for_each_strip(Body body) const {
    const auto walk = [&](auto strips) QEL_LAMBDA {
      for (index i = rows.begin; i < rows.end; ++i) {
        const auto row = a.row(i);
        prefetch_beyond(row.values, row.columns);
        strips([&](index j, auto strip) QEL_LAMBDA { body(row, i + kind.base, j, strip); });
      }
    };
    with_strips(walk, c, b);
  }
};

/// The arguments of QEL_CSR_MM_PAR.
template <class T, class I>
struct mm_arguments {
  const I *first, *last, *m, *n, *k;
  const T *alpha, *values;
  const I *columns, *begins, *ends;
  const T* b;
  const I* ldb;
  T* c;
  const I* ldc;
  const T* beta;

  range slice() const { return slice_of(first, last); }

  csr_mm<T, I> operands(member kind, range rows, range dense_columns) const {
    return {kind,
            rows,
            classic_csr(rows, values, columns, begins, ends),
            *alpha,
            slice_columns(b, kind.dense, *ldb, dense_columns).numbered_from(kind.base),
            slice_columns(c, kind.dense, *ldc, dense_columns).numbered_from(kind.base)};
  }
};

/// Whether the rows of C belong to the columns of A. The other structures are their own transpose,
/// up to signs and conjugation.
constexpr bool is_transposed(member m) {
  return transposes(m.op) && (m.shape == structure::general || m.shape == structure::triangular);
}

/// C leads its product with beta, but for some of the single-precision members.
template <class T, class I>
constexpr lead beta_lead(member m) {
  const bool by_rows = m.dense == layout::row_major;
  const bool beta_first = is_transposed(m) ? by_rows
                          : m.shape == structure::triangular
                              ? !by_rows
                              : m.shape == structure::diagonal && by_rows && is_lp64<I>;
  return is_single<T> && beta_first ? lead::first : lead::second;
}

/// How many columns of a column-major slice a kernel takes at a time: those of one vector, unless
/// they lie whole pages apart, where so many would evict one another from the cache.
template <class T>
constexpr index columns_together(index ld) {
  constexpr index page_elements = 4096 / sizeof(T);
  return ld % page_elements == 0 ? 4 : simd::vec<T>::lanes;
}

template <class T, class I>
[[gnu::noinline]] void scale_and_add(member kind, const mm_arguments<T, I>& args,
                                     void (*add)(csr_mm<T, I>)) {
  const range slice = args.slice();
  if (slice.empty()) return;
  scale_or_clear(is_transposed(kind) ? *args.k : *args.m, *args.beta,
                 slice_columns(args.c, kind.dense, *args.ldc, slice), beta_lead<T, I>(kind));

  const index group =
      kind.dense == layout::row_major ? slice.size() : columns_together<T>(*args.ldc);
  for (index j = slice.begin; j < slice.end; j += group)
    add(args.operands(kind, {0, *args.m}, {j, min(j + group, slice.end)}));
}

}  // namespace qel::spblas

/// Defines an export with the arguments of QEL_CSR_MM_PAR as a call of `driver<member>`.
#define QEL_DEFINE_CSR_MM(driver, name, T, I)                                                      \
  void name(const I* first, const I* last, const I* m, const I* n, const I* k, const T* alpha,     \
            const T* val, const I* indx, const I* pntrb, const I* pntre, const T* b, const I* ldb, \
            T* c, const I* ldc, const T* beta) {                                                   \
    using namespace qel::spblas;                                                                   \
    driver<member_of(#name), T, I>(                                                                \
        {first, last, m, n, k, alpha, val, indx, pntrb, pntre, b, ldb, c, ldc, beta});             \
  }

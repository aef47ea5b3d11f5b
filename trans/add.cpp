// C := alpha op(A) + beta op(B), on the calling thread.
#include "qel/trans.h"
#include "trans/kernels/maps.h"
#include "trans/kernels/page_rule.h"
#include "trans/kernels/sums.h"

namespace qel::trans {
namespace {

template <class T>
struct term {
  T factor;
  matrix_view<const T> matrix;
  operation op;
};

/// A real sum fuses its first product and rounds the second. A complex one rounds both.
template <class T, leading Lead>
struct scaled_sum {
  scaling<T, Lead> first, second;

  QEL_INLINE simd::vec<T> operator()(simd::vec<T> x, simd::vec<T> y) const {
    if constexpr (is_complex<T>)
      return first(x) + second(y);
    else
      return fma(x, simd::broadcast(first.alpha), second(y));
  }
};

/// C := sum(C, Y^T). In real bands it is Y's product that is fused, unless the band is staged.
template <class T, class Sum>
void update_transposed(shape size, matrix_view<const T> y, matrix_view<T> c, Sum sum) {
  if (size.columns == 1) return add_vectors<T>(size.rows, {c.data}, y.row(0), {c.data}, sum);
  if (size.rows == 1) return add_vectors<T>(size.columns, c.row(0), {y.data}, c.row(0), sum);

  const band rows = band_by_pages<T>(y.ld, c.ld);
  if constexpr (!is_complex<T>) {
    const auto fusing_y = [swapped = Sum{sum.second, sum.first}](auto own, auto added)
                              QEL_LAMBDA { return swapped(added, own); };
    if (!rows.staged) return add_one_transposed<T>(size, rows.width, c, y, c, fusing_y);
  }
  add_one_transposed<T>(size, rows.width, c, y, c, sum);
}

/// X is transposed only if Y is.
template <leading Lead, class T>
void add_terms(shape size, term<T> first, term<T> second, matrix_view<T> c) {
  const scaled_sum<T, Lead> sum{{first.factor, conjugates(first.op)},
                                {second.factor, conjugates(second.op)}};
  const matrix_view<const T> x = first.matrix, y = second.matrix;
  if (!transposes(second.op)) {
    for (index j = 0; j < size.columns; ++j)
      add_vectors<T>(size.rows, {x.column(j)}, {y.column(j)}, {c.column(j)}, sum);
  } else if (transposes(first.op)) {
    add_both_transposed(size, band_by_pages<T>(y.ld, c.ld).width, x, y, c, sum);
  } else if (x.data == c.data && x.ld == c.ld) {
    update_transposed(size, y, c, sum);
  } else {
    add_one_transposed(size, band_by_pages<T>(y.ld, c.ld).width, x, y, c, sum);
  }
}

template <class T>
void add(char ordering, char letter_a, char letter_b, shape given, T alpha, matrix_view<const T> a,
         T beta, matrix_view<const T> b, matrix_view<T> c) {
  const auto op_a = operation_named(letter_a), op_b = operation_named(letter_b);
  if (!op_a || !op_b || given.empty()) return;
  const shape size = is_letter(ordering, 'C') ? given : given.transposed();

  // A plain term comes before a transposed one. B also comes first for ('T', 'T'), but not if
  // either is spelled 'C': in real sums that shows in the last bit.
  term<T> first{alpha, a, *op_a}, second{beta, b, *op_b};
  const bool both_t = op_a == operation::transpose && op_b == operation::transpose;
  if (both_t || (transposes(*op_a) && !transposes(*op_b))) std::swap(first, second);

  if constexpr (std::is_same_v<T, cfloat>) {
    if (first.op != operation::plain || conjugates(second.op))
      return add_terms<leading::alpha>(size, first, second, c);
  }
  add_terms<leading::element>(size, first, second, c);
}

}  // namespace
}  // namespace qel::trans

using namespace qel;

#define QEL_OMATADD(p, T)                                                                         \
  void qel_trans_avx512_kor_qel_##p##omatadd(                                                     \
      char ordering, char op_a, char op_b, uint64_t rows, uint64_t cols, T alpha, const T* a,     \
      uint64_t lda, T beta, const T* b, uint64_t ldb, T* c, uint64_t ldc) {                       \
    trans::add<T>(ordering, op_a, op_b, {int64_t(rows), int64_t(cols)}, alpha, {a, int64_t(lda)}, \
                  beta, {b, int64_t(ldb)}, {c, int64_t(ldc)});                                    \
  }

QEL_OMATADD(s, float)
QEL_OMATADD(d, double)
QEL_OMATADD(c, cfloat)
QEL_OMATADD(z, cdouble)

// B := alpha op(A) for matrices that do not overlap.
#include "qel/core/trans.h"
#include "qel/trans.h"
#include "trans/kernels/blocked.h"
#include "trans/kernels/columns.h"
#include "trans/kernels/halving.h"
#include "trans/kernels/maps.h"

namespace qel::trans {
namespace {

template <class T>
using copy_scaling = scaling<T, std::is_same_v<T, cdouble> ? leading::element : leading::alpha>;

/// Only a dense copy with a factor of 1 escapes the multiplication.
template <class T>
void copy(shape size, copy_scaling<T> scale, spaced_matrix<const T> a, spaced_matrix<T> b) {
  // Only without gaps does one block of rows * columns elements cover both matrices. With 3 rows
  // and ld = 4, a single memcpy would also write the slot after each column of B, which is not
  // part of the matrix.
  const bool dense = a.step == 1 && b.step == 1 && a.ld == size.rows && b.ld == size.rows;
  if (dense && scale.alpha == one<T> && !scale.conjugate) {
    // memcpy must not be given null pointers, even for a size of zero, so null data makes this a
    // quiet return.
    if (a.data && b.data) std::memcpy(b.data, a.data, sizeof(T) * size.rows * size.columns);
    return;
  }
  for (index j = 0; j < size.columns; ++j) map_rising(size.rows, a.column(j), b.column(j), scale);
}

/// A factor of 1 is never multiplied.
template <class T>
void transpose(shape size, copy_scaling<T> scale, spaced_matrix<const T> a, spaced_matrix<T> b) {
  if (scale.alpha != one<T>) return transpose_by_halving(size, a, b, scale);
  // The blocked road below takes neither a step nor a conjugation, so these cases go by halving,
  // with a functor that moves elements without multiplying.
  if (scale.conjugate || a.step != 1 || b.step != 1 || a.ld == 0)
    return transpose_by_halving(size, a, b, moving{scale.conjugate});
  // A single column of A becomes a row of B, whose elements lie ldb apart. In the next line a
  // single row, with elements lda apart, becomes a contiguous column.
  if (size.columns == 1) return map_rising<T>(size.rows, {a.data}, {b.data, b.ld}, moving{});
  if (size.rows == 1) return map_rising<T>(size.columns, {a.data, a.ld}, {b.data}, moving{});
  transpose_blocked<T>(size, {a.data, a.ld}, {b.data, b.ld});
}

template <class T>
void copy_sequentially(char ordering, char letter, shape given, T alpha, spaced_matrix<const T> a,
                       spaced_matrix<T> b) {
  const auto size = stored_shape(ordering, given);
  const auto op = operation_named(letter);
  // An unknown ordering or operation letter, or an empty shape, leaves B untouched and reports
  // nothing. The test must come before size and op are dereferenced.
  if (!size || !op || given.empty()) return;
  // For real types the flag is forced to false, so an operation that asks for conjugation can
  // still take the roads for a factor of 1.
  const copy_scaling<T> scale{alpha, is_complex<T> && conjugates(*op)};
  transposes(*op) ? transpose(*size, scale, a, b) : copy(*size, scale, a, b);
}

// All three limits must be exceeded. A 64 by 64 matrix of doubles has exactly 32768 bytes and
// stays on the calling thread, while 65 by 64 has 33280 and gets threads; 16 rows never do,
// however many columns there are.
template <class T>
bool worth_threads(std::uint64_t rows, std::uint64_t cols) {
  constexpr std::uint64_t narrow = 16, small_bytes = 32768;
  return rows > narrow && cols > narrow && rows * cols * sizeof(T) > small_bytes;
}

}  // namespace
}  // namespace qel::trans

using namespace qel;

// Defines three entries for each type: omatcopy calls omatcopy2 with both strides 1, and omatcopy2
// chooses between the sequential entry and the parallel one. Both must keep the same signature,
// since the conditional expression picks one function pointer. Sizes arrive unsigned and are
// converted to signed only on the way into copy_sequentially, after worth_threads has seen them
// unsigned.
#define QEL_OMATCOPY(p, T)                                                                      \
  void qel_trans_avx512_kor_qel_##p##omatcopy2_seq(                                             \
      char ordering, char op, uint64_t rows, uint64_t cols, T alpha, const T* a, uint64_t lda,  \
      uint64_t stridea, T* b, uint64_t ldb, uint64_t strideb) {                                 \
    trans::copy_sequentially<T>(ordering, op, {int64_t(rows), int64_t(cols)}, alpha,            \
                                {a, int64_t(lda), int64_t(stridea)},                            \
                                {b, int64_t(ldb), int64_t(strideb)});                           \
  }                                                                                             \
  void qel_trans_avx512_kor_qel_##p##omatcopy2(                                                 \
      char ordering, char op, uint64_t rows, uint64_t cols, T alpha, const T* a, uint64_t lda,  \
      uint64_t stridea, T* b, uint64_t ldb, uint64_t strideb) {                                 \
    const auto route = trans::worth_threads<T>(rows, cols)                                      \
                           ? qel_trans_qel_##p##omatcopy2_par                                   \
                           : qel_trans_avx512_kor_qel_##p##omatcopy2_seq;                       \
    route(ordering, op, rows, cols, alpha, a, lda, stridea, b, ldb, strideb);                   \
  }                                                                                             \
  void qel_trans_avx512_kor_qel_##p##omatcopy(char ordering, char op, uint64_t rows,            \
                                              uint64_t cols, T alpha, const T* a, uint64_t lda, \
                                              T* b, uint64_t ldb) {                             \
    qel_trans_avx512_kor_qel_##p##omatcopy2(ordering, op, rows, cols, alpha, a, lda, 1, b, ldb, \
                                            1);                                                 \
  }

QEL_OMATCOPY(s, float)
QEL_OMATCOPY(d, double)
QEL_OMATCOPY(c, cfloat)
QEL_OMATCOPY(z, cdouble)

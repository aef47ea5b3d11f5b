// C := alpha op(A) op(B) + beta C with a real A and a complex alpha, B, beta and C.
//
// Large products split W = alpha op(B) into its real and imaginary parts side by side, so that
// one real product op(A) [Re W, Im W] gives both parts of a block; small ones run on the caller's
// arrays. A real a meets a complex w as the lane-wise fma of (a, a) with (w.re, w.im).
#pragma once

#include "support/options.h"
#include "support/range.h"
#include "support/view.h"

namespace qel::blas {

/// The arguments of a mixed product.
template <class R>
struct mixed_problem {
  char transa, transb;
  index m, n, k;
  complex<R> alpha;
  const R* a;
  index lda;
  const complex<R>* b;
  index ldb;
  complex<R> beta;
  complex<R>* c;
  index ldc;
};

/// Whether op(A) is A^T: for every letter but N. Every road reads transa through this alone.
inline bool mixed_a_transposed(char transa) { return !is_letter(transa, 'N'); }

/// How op(B) reads B: N is plain, T transposes, any other letter conjugate-transposes.
inline operation mixed_b_operation(char transb) {
  if (is_letter(transb, 'N')) return operation::plain;
  return is_letter(transb, 'T') ? operation::transpose : operation::conjugate_transpose;
}

/// On the caller's arrays, without memory. Where alpha and beta act depends on the form:
///
///     op(A) = A, or A^T with B^H   C := C beta, then C += op(A)(:, l) (alpha op(B)(l, j))
///     A^T with B or B^T, beta != 0 C := C beta + alpha s, s = sum op(A)(i, l) op(B)(l, j)
///     A^T with B^T, beta 0         C := sum, then C := C alpha
///
/// A beta of 1 leaves C alone in the first form, and multiplies it in the second.
template <class R>
void mixed_gemm_direct(const mixed_problem<R>& given);

/// The entry: scaling, the direct form for m, n or k below 4, or else the split method.
template <class R>
void mixed_gemm(const mixed_problem<R>& p);

/// out(i, j) := alpha op(B)(i, j), split, for i < rows and j < cols. An alpha of exactly (1, 0)
/// copies (conjugating by a sign flip).
template <class R>
void mixed_copy_b(char transb, index rows, index cols, const complex<R>* b, index ldb, R* out_re,
                  R* out_im, index ld_out, complex<R> alpha);

/// Between an m x n complex C and its split form.
template <class R>
void mixed_split_c(index m, index n, const complex<R>* c, index ldc, R* re, R* im, index ld);
template <class R>
void mixed_join_c(index m, index n, complex<R>* c, index ldc, const R* re, const R* im, index ld);

/// One block carved into four areas at page boundaries; all five addresses null without memory.
struct mixed_areas {
  void* raw;
  void* area[4];
};
template <class R>
mixed_areas mixed_get_areas();

}  // namespace qel::blas

/* Products with a matrix in diagonal storage, and triangular solves with it. One-based, with dense
 * matrices by columns.
 *
 * Column s (from 1) of val, of leading dimension *lval, holds the stored diagonal s, whose distance
 * column - row is idiag[s]; its entry in row i is A(i, i + idiag[s]), and slots outside A are never
 * read. There are *ndiag stored diagonals, in any order; a distance stored twice counts twice.
 * Diagonals of another triangle than a member's, and the main diagonal of a unit member, are
 * passed over unread. A stored Hermitian diagonal counts with its imaginary part. Operation c of
 * a symmetric, skew or diagonal matrix gives conj(A), which for a skew matrix is -A^H. An alpha of
 * zero is no special case. Nothing is validated; empty sizes return at once. */
#pragma once

#include "qel/spblas/members.h"

/* The stem ?dia1<letters>f__<kind> for the TYPES (QEL_SPBLAS_REAL, _COMPLEX or _ALL). */
#define QEL_DIA(X, TYPES, letters, kind) TYPES(X, dia1##letters##f__##kind)
/* The same for the four triangles and diagonals; `letters` are those of operation and structure. */
#define QEL_DIA_TRIANGLES(X, TYPES, letters, kind) \
  QEL_DIA(X, TYPES, letters##ln, kind)             \
  QEL_DIA(X, TYPES, letters##lu, kind)             \
  QEL_DIA(X, TYPES, letters##un, kind)             \
  QEL_DIA(X, TYPES, letters##uu, kind)

/* y += alpha op(A) x for the whole m x k op(A), whatever *first and *last say. Symmetric,
 * Hermitian and skew members also add the mirror of every entry, so that x and y need max(m, k)
 * elements. Two calls must not update one y at the same time. There is no beta. */
#define QEL_DIA_MV_PAR(name, T, I)                                                               \
  void name(const I* first, const I* last, const I* m, const I* k, const T* alpha, const T* val, \
            const I* lval, const I* idiag, const I* ndiag, const T* x, T* y);

/* The shared letters of the products. In the triangular members op(A) is that of the stored
 * triangle, so ttl multiplies by an upper triangular matrix. The diagonal members use only the
 * diagonals of distance 0, and read no k. */
/* clang-format off */
#define QEL_DIA_PRODUCT_MEMBERS(X, kind)                                            \
  QEL_DIA(X, QEL_SPBLAS_ALL, ng__, kind)                                            \
  QEL_DIA(X, QEL_SPBLAS_ALL, tg__, kind)                                            \
  QEL_DIA(X, QEL_SPBLAS_COMPLEX, cg__, kind)                                        \
  QEL_DIA(X, QEL_SPBLAS_ALL, nd_n, kind)                                            \
  QEL_DIA(X, QEL_SPBLAS_COMPLEX, cd_n, kind)                                        \
  QEL_DIA_TRIANGLES(X, QEL_SPBLAS_ALL, ns, kind)                                    \
  QEL_DIA_TRIANGLES(X, QEL_SPBLAS_COMPLEX, cs, kind)                                \
  QEL_DIA_TRIANGLES(X, QEL_SPBLAS_COMPLEX, nh, kind)                                \
  QEL_DIA_TRIANGLES(X, QEL_SPBLAS_COMPLEX, th, kind)                                \
  QEL_DIA(X, QEL_SPBLAS_ALL, nal_, kind)                                            \
  QEL_DIA(X, QEL_SPBLAS_ALL, nau_, kind)                                            \
  QEL_DIA(X, QEL_SPBLAS_COMPLEX, cal_, kind)                                        \
  QEL_DIA(X, QEL_SPBLAS_COMPLEX, cau_, kind)                                        \
  QEL_DIA_TRIANGLES(X, QEL_SPBLAS_ALL, nt, kind)                                    \
  QEL_DIA_TRIANGLES(X, QEL_SPBLAS_ALL, tt, kind)                                    \
  QEL_DIA_TRIANGLES(X, QEL_SPBLAS_COMPLEX, ct, kind)
/* clang-format on */

#define QEL_DIA_MV_MEMBERS(X) QEL_DIA_PRODUCT_MEMBERS(X, mvout_par)

/* C += alpha op(A) B in the columns *first to *last (from 1, inclusive) of B and C; beta is not
 * read. Threads take disjoint slices. An ldc of 0 adds every column of the slice into one, in
 * order. The transposed skew members add alpha S^T B, where S is made of the stored positive
 * distances (tal) or of the negative ones (tau) and their negated mirrors. */
#define QEL_DIA_MM_PAR(name, T, I)                                                               \
  void name(const I* first, const I* last, const I* m, const I* k, const T* alpha, const T* val, \
            const I* lval, const I* idiag, const I* ndiag, const T* b, const I* ldb,             \
            const T* beta, T* c, const I* ldc);
#define QEL_DIA_MM_MEMBERS(X)                 \
  QEL_DIA_PRODUCT_MEMBERS(X, mmout_par)       \
  QEL_DIA(X, QEL_SPBLAS_ALL, tal_, mmout_par) \
  QEL_DIA(X, QEL_SPBLAS_ALL, tau_, mmout_par)

QEL_BEGIN_C
QEL_DIA_MV_MEMBERS(QEL_DIA_MV_PAR)
QEL_DIA_MM_MEMBERS(QEL_DIA_MM_PAR)
QEL_END_C

/* Solves op(A) X = B in place for a triangular or diagonal A.
 *
 * The triangular members need idiag in increasing order, with 0 at most once. They walk the stored
 * diagonals at the positions *first_diag to *last_diag (from 1, inclusive) as a find_diag_par
 * helper of the same triangle and diagonal gives them, for every operation, and divide by the
 * column main_diag: the helper's *last_tri in the lower and its *first_tri in the upper members,
 * whose other argument of the two is not read. A zero divisor is not reported. In the diagonal
 * members every column of distance 0 divides in turn, and idiag may be in any order. */
#define QEL_DIA_SV_DIAGONAL(name, T, I) \
  void name(const I* m, const T* val, const I* lval, const I* idiag, const I* ndiag, T* x);
#define QEL_DIA_SM_DIAGONAL(name, T, I)                                                          \
  void name(const I* m, const I* n, const T* val, const I* lval, const I* idiag, const I* ndiag, \
            T* x, const I* ldx);
#define QEL_DIA_SV_UNIT(name, T, I)                                                             \
  void name(const I* m, const T* val, const I* lval, const I* idiag, T* x, const I* first_diag, \
            const I* last_diag);
#define QEL_DIA_SV_STORED(name, T, I)                                                           \
  void name(const I* m, const T* val, const I* lval, const I* idiag, T* x, const I* first_diag, \
            const I* last_diag, const I* first_tri, const I* last_tri);
/* The columns *first to *last (from 1, inclusive) of x; ndiag is not read. In double complex
 * precision the quotients of the columns past the slice's last whole group of 16 are formed in the
 * x87 format, so that their last bits, and for a zero divisor Inf or NaN, depend on the slice. */
#define QEL_DIA_SM_UNIT(name, T, I)                                                  \
  void name(const I* first, const I* last, const I* m, const T* val, const I* lval,  \
            const I* idiag, const I* ndiag, T* x, const I* ldx, const I* first_diag, \
            const I* last_diag);
#define QEL_DIA_SM_STORED(name, T, I)                                                \
  void name(const I* first, const I* last, const I* m, const T* val, const I* lval,  \
            const I* idiag, const I* ndiag, T* x, const I* ldx, const I* first_diag, \
            const I* last_diag, const I* first_tri, const I* last_tri);

#define QEL_DIA_SOLVE_MEMBERS(X, triangle, diagonal, kind) \
  QEL_DIA(X, QEL_SPBLAS_ALL, nt##triangle##diagonal, kind) \
  QEL_DIA(X, QEL_SPBLAS_ALL, tt##triangle##diagonal, kind) \
  QEL_DIA(X, QEL_SPBLAS_COMPLEX, ct##triangle##diagonal, kind)
#define QEL_DIA_SV_UNIT_MEMBERS(X)          \
  QEL_DIA_SOLVE_MEMBERS(X, l, u, svout_seq) \
  QEL_DIA_SOLVE_MEMBERS(X, u, u, svout_seq)
#define QEL_DIA_SV_STORED_MEMBERS(X)        \
  QEL_DIA_SOLVE_MEMBERS(X, l, n, svout_seq) \
  QEL_DIA_SOLVE_MEMBERS(X, u, n, svout_seq)
#define QEL_DIA_SM_UNIT_MEMBERS(X)          \
  QEL_DIA_SOLVE_MEMBERS(X, l, u, smout_par) \
  QEL_DIA_SOLVE_MEMBERS(X, u, u, smout_par)
#define QEL_DIA_SM_STORED_MEMBERS(X)        \
  QEL_DIA_SOLVE_MEMBERS(X, l, n, smout_par) \
  QEL_DIA_SOLVE_MEMBERS(X, u, n, smout_par)
#define QEL_DIA_SV_DIAGONAL_MEMBERS(X)        \
  QEL_DIA(X, QEL_SPBLAS_ALL, nd_n, svout_seq) \
  QEL_DIA(X, QEL_SPBLAS_COMPLEX, cd_n, svout_seq)
#define QEL_DIA_SM_DIAGONAL_MEMBERS(X)        \
  QEL_DIA(X, QEL_SPBLAS_ALL, nd_n, smout_seq) \
  QEL_DIA(X, QEL_SPBLAS_COMPLEX, cd_n, smout_seq)

/* The split of sorted distances for a triangle (l, u) with a stored or unit diagonal (n, u).
 * p is the first position (from 1) whose distance is not negative, ndiag + 1 if there is none:
 *
 *   ln, lu   first_diag 1, last_diag p - 1, first_tri 1, last_tri p
 *   un       first_diag min(p + 1, ndiag), last_diag ndiag, first_tri p, last_tri ndiag
 *   uu       first_diag p + 1 if idiag[p] is 0 and p otherwise, the others as for un
 *
 * main_missing is -1 for a non-unit split of distances without 0, and 0 otherwise. A range that is
 * only the main diagonal's own position counts as empty in the solves. */
#define QEL_DIA_SPLIT(name, I)                                                         \
  void name(const I* idiag, const I* ndiag, I* first_diag, I* last_diag, I* first_tri, \
            I* last_tri, I* main_missing);
#define QEL_DIA_SPLIT_WIDTHS(X, stem) \
  X(qel_spblas_avx512_kor_##stem, int64_t) X(qel_spblas_lp64_avx512_kor_##stem, int32_t)
#define QEL_DIA_SPLIT_MEMBERS(X)            \
  QEL_DIA_SPLIT_WIDTHS(X, find_diag_par_ln) \
  QEL_DIA_SPLIT_WIDTHS(X, find_diag_par_lu) \
  QEL_DIA_SPLIT_WIDTHS(X, find_diag_par_un) \
  QEL_DIA_SPLIT_WIDTHS(X, find_diag_par_uu)

QEL_BEGIN_C
QEL_DIA_SV_DIAGONAL_MEMBERS(QEL_DIA_SV_DIAGONAL)
QEL_DIA_SM_DIAGONAL_MEMBERS(QEL_DIA_SM_DIAGONAL)
QEL_DIA_SV_UNIT_MEMBERS(QEL_DIA_SV_UNIT)
QEL_DIA_SV_STORED_MEMBERS(QEL_DIA_SV_STORED)
QEL_DIA_SM_UNIT_MEMBERS(QEL_DIA_SM_UNIT)
QEL_DIA_SM_STORED_MEMBERS(QEL_DIA_SM_STORED)
QEL_DIA_SPLIT_MEMBERS(QEL_DIA_SPLIT)
QEL_END_C

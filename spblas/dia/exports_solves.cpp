/*
 * Solves in place with triangular or diagonal DIA matrices, overwriting x, and splits a sorted
 * list of distances into the ranges that those solves walk. Macros make the entry points, and each
 * takes its variant from its own name. The split entries write positions counted from 1 and a
 * missing flag of -1 or 0; the triangular entries read positions in that same form and hand them
 * to dia_solve, so the split has to come first and the distances must ascend. Diagonal solves need
 * no split, because they look for distance 0 themselves.
 */
#include "qel/spblas/dia.h"
#include "spblas/dia/solves.h"

namespace qel::spblas {
namespace {

// Slice selects arithmetic as well as a column count: it decides which factor leads a complex
// product and how double complex columns are divided. With a stored main diagonal, a double
// complex slice of 20 columns takes the scaled quotient for 16 and the wide one for the last 4. A
// slice of one column is divided wide where the vector solve scales, so the two can differ in
// their last bits.
template <member M, bool Slice, class T, class I>
void dia_solve(index m, const T* val, const I* lval, const I* idiag, const I* first_diag,
               const I* last_diag, index main, columns<T> x) {
  // The count is 0 because the triangular solve does not read it; the range passed below bounds
  // the diagonals instead.
  const dia_view<T, I> a{val, *lval, idiag, 0};
  // Positions from 1, both ends included, become a half-open range from 0. For a lower matrix with
  // distances {-2, -1, 0} the split gives first_diag 1, last_diag 2 and last_tri 3, so the solve
  // walks {0, 2} and divides by column 2. A unit solve passes main as 1, but its column is never
  // looked up.
  triangular_solve<solve_kind_of<T>(M, Slice)>(m, a, {index{*first_diag} - 1, *last_diag}, main - 1,
                                               x);
}

/// The column of the main diagonal: the last argument of a lower and the one before of an upper.
template <member M, class I>
index main_position(const I* first_tri, const I* last_tri) {
  // Ascending order puts distance 0 at the end of a lower triangle and at the start of an upper
  // one: {0, 1, 3} gives first_tri 1. The solve divides by whatever column this names, so the main
  // diagonal must be stored, which the split reports as main_missing 0.
  return M.part == qel::triangle::lower ? *last_tri : *first_tri;
}

}  // namespace
}  // namespace qel::spblas

using namespace qel::spblas;

// The vector is passed as a single column, so its leading dimension of 0 is never multiplied by
// anything but 0. Any operation other than plain sets the conjugate flag, which real data ignore.
#define QEL_SV_DIAGONAL(name, T, I)                                                          \
  void name(const I* m, const T* val, const I* lval, const I* idiag, const I* ndiag, T* x) { \
    diagonal_solve(*m, dia_view<T, I>{val, *lval, idiag, *ndiag},                            \
                   member_of(#name).op != qel::operation::plain, columns<T>{x, 0, 1});       \
  }
// Repeated main diagonals divide one after another: with values 2 and 3 an x of 6 becomes 3 and
// then 1. With none stored, x stays as it was.
QEL_DIA_SV_DIAGONAL_MEMBERS(QEL_SV_DIAGONAL)

#define QEL_SM_DIAGONAL(name, T, I)                                                              \
  void name(const I* m, const I* n, const T* val, const I* lval, const I* idiag, const I* ndiag, \
            T* x, const I* ldx) {                                                                \
    diagonal_solve(*m, dia_view<T, I>{val, *lval, idiag, *ndiag},                                \
                   member_of(#name).op != qel::operation::plain,                                 \
                   columns<T>{x, *ldx, std::max(qel::index{*n}, qel::index{0})});                \
  }
QEL_DIA_SM_DIAGONAL_MEMBERS(QEL_SM_DIAGONAL)

#define QEL_SV_UNIT(name, T, I)                                                                 \
  void name(const I* m, const T* val, const I* lval, const I* idiag, T* x, const I* first_diag, \
            const I* last_diag) {                                                               \
    dia_solve<member_of(#name), false>(*m, val, lval, idiag, first_diag, last_diag, 1,          \
                                       columns<T>{x, 0, 1});                                    \
  }
QEL_DIA_SV_UNIT_MEMBERS(QEL_SV_UNIT)

#define QEL_SV_STORED(name, T, I)                                                               \
  void name(const I* m, const T* val, const I* lval, const I* idiag, T* x, const I* first_diag, \
            const I* last_diag, const I* first_tri, const I* last_tri) {                        \
    constexpr member M = member_of(#name);                                                      \
    if (*m < 1) return;                                                                         \
    dia_solve<M, false>(*m, val, lval, idiag, first_diag, last_diag,                            \
                        main_position<M>(first_tri, last_tri), columns<T>{x, 0, 1});            \
  }
QEL_DIA_SV_STORED_MEMBERS(QEL_SV_STORED)

#define QEL_SM_UNIT(name, T, I)                                                     \
  void name(const I* first, const I* last, const I* m, const T* val, const I* lval, \
            const I* idiag, const I*, T* x, const I* ldx, const I* first_diag,      \
            const I* last_diag) {                                                   \
    const qel::range slice = slice_of(first, last);                                 \
    if (slice.empty()) return;                                                      \
    dia_solve<member_of(#name), true>(                                              \
        *m, val, lval, idiag, first_diag, last_diag, 1,                             \
        columns<T>{x + slice.begin * qel::index{*ldx}, *ldx, slice.size()});        \
  }
QEL_DIA_SM_UNIT_MEMBERS(QEL_SM_UNIT)

#define QEL_SM_STORED(name, T, I)                                                                  \
  void name(const I* first, const I* last, const I* m, const T* val, const I* lval,                \
            const I* idiag, const I*, T* x, const I* ldx, const I* first_diag, const I* last_diag, \
            const I* first_tri, const I* last_tri) {                                               \
    constexpr member M = member_of(#name);                                                         \
    const qel::range slice = slice_of(first, last);                                                \
    if (slice.empty() || *m < 1) return;                                                           \
    dia_solve<M, true>(*m, val, lval, idiag, first_diag, last_diag,                                \
                       main_position<M>(first_tri, last_tri),                                      \
                       columns<T>{x + slice.begin * qel::index{*ldx}, *ldx, slice.size()});        \
  }
QEL_DIA_SM_STORED_MEMBERS(QEL_SM_STORED)

#define QEL_SPLIT(name, I)                                                                         \
  void name(const I* idiag, const I* ndiag, I* first_diag, I* last_diag, I* first_tri,             \
            I* last_tri, I* main_missing) {                                                        \
    constexpr std::string_view stem = #name;                                                       \
    const diagonal_split s = split_diagonals(                                                      \
        idiag, *ndiag, stem[stem.size() - 2] == 'l' ? qel::triangle::lower : qel::triangle::upper, \
        stem.back() == 'u');                                                                       \
    *first_diag = I(s.first_diag), *last_diag = I(s.last_diag), *first_tri = I(s.first_tri);       \
    *last_tri = I(s.last_tri), *main_missing = I(s.main_missing);                                  \
  }
QEL_DIA_SPLIT_MEMBERS(QEL_SPLIT)

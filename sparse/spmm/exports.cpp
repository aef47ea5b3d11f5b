/*
 * Exports the row passes of three sparse products, each over a range of result rows: A B, the
 * upper triangle of X Y and that of X Y Z. A function wraps its raw arrays in views and calls one
 * pass. Structure passes give counts and value passes take row starts, so the counts must be
 * summed in between. For X Y and X Y Z the marker must also be made negative again and the cursor
 * put back before the value pass, because the structure pass leaves row stamps in one and advances
 * the other.
 */
#include "qel/sparse/spmm.h"
#include "sparse/spmm/rank_k.h"
#include "sparse/spmm/rows.h"

using namespace qel;
using namespace qel::sparse;

// Each operand keeps its own index base, so A may count from one while B counts from zero. The
// void casts only quiet warnings about two parameters that no pass reads.
#define QEL_SPMM_VIEWS(T, I)                                                   \
  const csr_view<T, I> a{a_values, a_columns, a_row_start, a_row_end, base_a}; \
  const csr_view<T, I> b{b_values, b_columns, b_row_start, b_row_end, base_b}; \
  (void)unused_4;                                                              \
  (void)unused_5;

namespace {

// Sixteen 4-byte values and sixteen 4-byte indices each fill 64 bytes, so one lane count serves
// both arrays.
template <class T, class I>
constexpr bool in_steps_of_16 = std::is_same_v<T, float> && sizeof(I) == 4;

// The counts depend on the pattern alone, yet T still matters: it picks the pass, and with it what
// gets stamped into the marker.
template <class T, class I>
void count_rows(range rows, csr_view<T, I> a, csr_view<T, I> b, I* marker, I* c_row_count) {
  if constexpr (in_steps_of_16<T, I>)
    count_product_columns_in_steps<I>(rows, a, b, marker, c_row_count);
  else
    count_product_columns<T, I>(rows, a, b, marker, c_row_count);
}

// Marker is deduced apart from I, so its integer type need not be the index type. The base is
// spelled qel::index because a plain index could clash with the C library's global function of
// that name.
template <class T, class I, class Marker>
void fill_rows(range rows, csr_view<T, I> a, csr_view<T, I> b, Marker* marker, qel::index c_base,
               T* c_values, I* c_columns, const I* c_row_ptr) {
  // This is the same test as in count_rows, so both passes of a form come from the same family.
  if constexpr (in_steps_of_16<T, I>)
    accumulate_product_rows<I>(rows, a, b, marker, c_base, c_values, c_columns, c_row_ptr);
  else
    fill_product_rows<T, I>(rows, a, b, marker, c_base, c_values, c_columns, c_row_ptr);
}

}  // namespace

// Single precision with 32-bit integers has passes of its own, in steps of sixteen lanes, whose
// structure pass stamps the zero-based column.
#define QEL_SPMM_ROW_STRUCT(p, T, w, I)                                \
  QEL_SPARSE_SPMM_ROW_STRUCT(p, T, w, I) {                             \
    QEL_SPMM_VIEWS(T, I)                                               \
    count_rows<T, I>({first_row, end_row}, a, b, marker, c_row_count); \
  }
// The rank-k forms further down make no such choice by type. Their structure passes add the count
// of row r at r + 1: rows of 3 and 2 entries turn zeros into 0, 3, 2, which a running sum makes
// the starts 0, 3, 5, to be shifted by c_base. They write to marker, cursor and the t_ arrays, so
// ranges that run at the same time need their own copies.
QEL_SPARSE_FORMS(QEL_SPMM_ROW_STRUCT)

#define QEL_SPMM_ROW(p, T, w, I)                                                                 \
  QEL_SPARSE_SPMM_ROW(p, T, w, I) {                                                              \
    QEL_SPMM_VIEWS(T, I)                                                                         \
    fill_rows<T, I>({first_row, end_row}, a, b, marker, base_c, c_values, c_columns, c_row_ptr); \
  }
QEL_SPARSE_FORMS(QEL_SPMM_ROW)

#define QEL_SYRK_VIEW(T, I, name)                                                         \
  const csr_view<T, I> name{name##_values, name##_cols, name##_row_begin, name##_row_end, \
                            name##_base};

#define QEL_SYRK_ROW_STRUCT(p, T, w, I)                                                 \
  QEL_SPARSE_SYRK_ROW_STRUCT(p, T, w, I) {                                              \
    QEL_SYRK_VIEW(T, I, x)                                                              \
    QEL_SYRK_VIEW(T, I, y)                                                              \
    count_rank_k_rows<T, I>({row_start, row_end}, x, y, marker, cursor, c_nnz, c_work); \
  }
#define QEL_SYRK_ROW(p, T, w, I)                                                                 \
  QEL_SPARSE_SYRK_ROW(p, T, w, I) {                                                              \
    QEL_SYRK_VIEW(T, I, x)                                                                       \
    QEL_SYRK_VIEW(T, I, y)                                                                       \
    fill_rank_k_rows<T, I>({row_start, row_end}, x, y, marker, cursor, c_base, c_values, c_cols, \
                           c_row_begin);                                                         \
  }
#define QEL_SYRK_2S_ROW_STRUCT(p, T, w, I)                                                         \
  QEL_SPARSE_SYRK_2S_ROW_STRUCT(p, T, w, I) {                                                      \
    QEL_SYRK_VIEW(T, I, x)                                                                         \
    QEL_SYRK_VIEW(T, I, y)                                                                         \
    QEL_SYRK_VIEW(T, I, z)                                                                         \
    count_triple_rows<T, I>({row_start, row_end}, x, y, z, marker, t_cols, cursor, c_nnz, c_work); \
  }
#define QEL_SYRK_2S_ROW(p, T, w, I)                                                         \
  QEL_SPARSE_SYRK_2S_ROW(p, T, w, I) {                                                      \
    QEL_SYRK_VIEW(T, I, x)                                                                  \
    QEL_SYRK_VIEW(T, I, y)                                                                  \
    QEL_SYRK_VIEW(T, I, z)                                                                  \
    fill_triple_rows<T, I>({row_start, row_end}, x, y, z, marker, t_cols, t_values, cursor, \
                           c_base, c_values, c_cols, c_row_begin);                          \
  }
QEL_SPARSE_FORMS(QEL_SYRK_ROW_STRUCT)
QEL_SPARSE_FORMS(QEL_SYRK_ROW)
QEL_SPARSE_FORMS(QEL_SYRK_2S_ROW_STRUCT)
QEL_SPARSE_FORMS(QEL_SYRK_2S_ROW)

// Short names for the handle's types, and the checks of its codes.
#pragma once

#include "qel/sparse/records.h"
#include "simd/element.h"

namespace qel::sparse {

/// Success is 0, so `if (const status failure = step()) return failure;` passes an error on.
using status = qel_sparse_status;
using code = std::int32_t;

template <class I>
using handle = sparse_matrix_handle<I>;

template <class T>
inline constexpr code data_type_of = by_type<T>(QEL_SPARSE_FLOAT, QEL_SPARSE_DOUBLE,
                                                QEL_SPARSE_COMPLEX_FLOAT,
                                                QEL_SPARSE_COMPLEX_DOUBLE);

/// Returns `body(T{})` for the element type T that the code names.
template <class Body>
status with_element_type(code data_type, Body body) {
  switch (data_type) {
    case QEL_SPARSE_DOUBLE: return body(double{});
    case QEL_SPARSE_FLOAT: return body(float{});
    case QEL_SPARSE_COMPLEX_DOUBLE: return body(cdouble{});
    case QEL_SPARSE_COMPLEX_FLOAT: return body(cfloat{});
    default: return QEL_SPARSE_BROKEN_HANDLE;
  }
}

constexpr bool is_among(code value, code first, code last) {
  return first <= value && value <= last;
}

constexpr bool is_operation(code op) {
  return is_among(op, QEL_SPARSE_PLAIN, QEL_SPARSE_CONJUGATE_TRANSPOSE);
}

constexpr bool is_layout(code layout) {
  return is_among(layout, QEL_SPARSE_ROW_MAJOR, QEL_SPARSE_COLUMN_MAJOR);
}

/// Zero-based blocks are row-major, and one-based blocks column-major. A code that names no
/// layout counts as column-major, so it goes with base 1 only.
constexpr bool layout_clashes(code layout, code base) {
  return (layout != QEL_SPARSE_ROW_MAJOR) == (base == 0);
}

template <class I>
code block_layout(const sparse_storage_record<I>& record) {
  return record.col_major_blocks ? QEL_SPARSE_COLUMN_MAJOR : QEL_SPARSE_ROW_MAJOR;
}

/// How many rows, columns or block rows a compressed matrix has pointers for.
template <class I>
index line_count(const handle<I>& a) {
  return a.storage == QEL_SPARSE_CSC ? a.cols : a.rows;
}

constexpr status check_description(const qel_sparse_structure_descr* descr) {
  if (!descr) return QEL_SPARSE_NULL_POINTER;
  const code type = descr->matrix_type;
  const bool diagonal = type == QEL_SPARSE_DIAGONAL || type == QEL_SPARSE_BLOCK_DIAGONAL;
  const bool valid = type == QEL_SPARSE_GENERAL ||
                     (is_among(type, QEL_SPARSE_SYMMETRIC, QEL_SPARSE_BLOCK_DIAGONAL) &&
                      (diagonal || is_among(descr->fill_mode, QEL_SPARSE_LOWER, QEL_SPARSE_FULL)) &&
                      is_among(descr->diag, QEL_SPARSE_NON_UNIT, QEL_SPARSE_UNIT));
  return valid ? QEL_SPARSE_SUCCESS : QEL_SPARSE_INVALID_VALUE;
}

}  // namespace qel::sparse

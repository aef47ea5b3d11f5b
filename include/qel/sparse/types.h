/* The codes and types of the handle interface, and the macros that spell out its forms. */
#pragma once

#include "qel/types.h"

typedef int32_t qel_sparse_status;

enum {
  QEL_SPARSE_SUCCESS = 0,
  QEL_SPARSE_NULL_POINTER = 1,
  QEL_SPARSE_NO_MEMORY = 2,
  QEL_SPARSE_INVALID_VALUE = 3,
  QEL_SPARSE_BROKEN_HANDLE = 5, /* It has no storage record, or an unknown data type. */
  QEL_SPARSE_NOT_SUPPORTED = 6
};

enum { QEL_SPARSE_DOUBLE, QEL_SPARSE_FLOAT, QEL_SPARSE_COMPLEX_DOUBLE, QEL_SPARSE_COMPLEX_FLOAT };
enum { QEL_SPARSE_COO, QEL_SPARSE_CSR, QEL_SPARSE_CSC, QEL_SPARSE_BSR };
enum { QEL_SPARSE_PLAIN = 10, QEL_SPARSE_TRANSPOSE, QEL_SPARSE_CONJUGATE_TRANSPOSE };
enum {
  QEL_SPARSE_GENERAL = 20,
  QEL_SPARSE_SYMMETRIC,
  QEL_SPARSE_HERMITIAN,
  QEL_SPARSE_TRIANGULAR,
  QEL_SPARSE_DIAGONAL,
  QEL_SPARSE_BLOCK_TRIANGULAR,
  QEL_SPARSE_BLOCK_DIAGONAL
};
enum { QEL_SPARSE_LOWER = 40, QEL_SPARSE_UPPER, QEL_SPARSE_FULL };
enum { QEL_SPARSE_NON_UNIT = 50, QEL_SPARSE_UNIT };
enum { QEL_SPARSE_NEVER_COPY = 80, QEL_SPARSE_MAY_COPY };
enum { QEL_SPARSE_ROW_MAJOR = 101, QEL_SPARSE_COLUMN_MAJOR };

/** How a matrix is to be read. A general matrix needs no other field, a diagonal one no fill mode.
 */
typedef struct {
  int32_t matrix_type, fill_mode, diag;
} qel_sparse_structure_descr;

/* The records, as qel_<name>_i4 and qel_<name>_i8. To C they are opaque; C++ finds their fields in
 * qel/sparse/records.h. */
#ifdef __cplusplus
#define QEL_SPARSE_RECORD(name)               \
  namespace qel {                             \
  template <class I>                          \
  struct name;                                \
  }                                           \
  typedef qel::name<int32_t> qel_##name##_i4; \
  typedef qel::name<int64_t> qel_##name##_i8;
#else
#define QEL_SPARSE_RECORD(name)                   \
  typedef struct qel_##name##_i4 qel_##name##_i4; \
  typedef struct qel_##name##_i8 qel_##name##_i8;
#endif

QEL_SPARSE_RECORD(sparse_matrix_handle)
QEL_SPARSE_RECORD(sparse_storage_record)
QEL_SPARSE_RECORD(esb_record)
QEL_SPARSE_RECORD(sparse_hint_node)
QEL_SPARSE_RECORD(sparse_optimize_workspace)
QEL_SPARSE_RECORD(sparse_sliced_lu_record)

#define QEL_SPARSE_HANDLE(w) qel_sparse_matrix_handle_##w

/* How a kernel takes alpha and beta: by value, but for z. */
typedef float qel_sparse_s_scalar;
typedef double qel_sparse_d_scalar;
typedef qel_complex_float qel_sparse_c_scalar;
typedef const qel_complex_double* qel_sparse_z_scalar;

/* Each routine's prototype is a macro, which serves its declarations and its definitions. These two
 * write SIGNATURE(w, I) for both widths, or SIGNATURE(p, T, w, I) for all eight forms, each
 * followed by the other arguments: a semicolon or a function body. */
// clang-format off
#define QEL_SPARSE_WIDTHS(SIGNATURE, ...) \
  SIGNATURE(i4, int32_t) __VA_ARGS__      \
  SIGNATURE(i8, int64_t) __VA_ARGS__
#define QEL_SPARSE_TYPES(SIGNATURE, w, I, ...)       \
  SIGNATURE(s, float, w, I) __VA_ARGS__              \
  SIGNATURE(d, double, w, I) __VA_ARGS__             \
  SIGNATURE(c, qel_complex_float, w, I) __VA_ARGS__  \
  SIGNATURE(z, qel_complex_double, w, I) __VA_ARGS__
#define QEL_SPARSE_FORMS(SIGNATURE, ...)                \
  QEL_SPARSE_TYPES(SIGNATURE, i4, int32_t, __VA_ARGS__) \
  QEL_SPARSE_TYPES(SIGNATURE, i8, int64_t, __VA_ARGS__)
// clang-format on

#define QEL_SPARSE_NAME(stem, w) qel_sparse_##stem##_##w##_avx512_kor

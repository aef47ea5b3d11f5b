// The exports of one element type and integer width, under short names.
#pragma once

#include "qel/sparse.h"
#include "qel/sparse/records.h"
#include "tests/support/check.h"
#include "tests/support/sparse_matrix.h"

namespace qel::test {

// Left without a body, so that a pair of types which gets no specialization from QEL_FORM fails to
// compile where it is used. Tests name the pair once, as `Form`, and reach the exports and the
// matching `element` and `integer` through it.
template <class T, class I>
struct form;

// Each alias is a constant pointer to a function, which lets a test pick between two of one
// signature with `?:`, as with `create_csr` and `create_csc`. Stems pasted with `p` differ by
// element type; those without it, such as `copy`, `destroy` and `convert_csr`, depend on `w`
// alone, so forms of one width share them. QEL_FORM ends without a semicolon because the list
// macro is handed one as its separator.
#define QEL_ALIAS(alias, stem, w) static constexpr auto alias = QEL_SPARSE_NAME(stem, w);
// clang-format off
#define QEL_FORM(p, T, w, I)                           \
  template <>                                          \
  struct form<T, I> {                                  \
    using element = T;                                 \
    using integer = I;                                 \
    using dot_result = qel_sparse_##p##_dot;           \
    QEL_ALIAS(create_coo, p##_create_coo, w)           \
    QEL_ALIAS(create_csr, p##_create_csr, w)           \
    QEL_ALIAS(create_csc, p##_create_csc, w)           \
    QEL_ALIAS(create_bsr, p##_create_bsr, w)           \
    QEL_ALIAS(compact, p##_convert_4arrays_format, w)  \
    QEL_ALIAS(export_csr_data, p##_export_csr_data, w) \
    QEL_ALIAS(export_csr, p##_export_csr, w)           \
    QEL_ALIAS(export_bsr, p##_export_bsr, w)           \
    QEL_ALIAS(set_value, p##_set_value, w)             \
    QEL_ALIAS(csr_mv, p##_csr_ng_n_mv_ker, w)          \
    QEL_ALIAS(pattern_mv, p##_csr_ng_n_mv_ker_b, w)    \
    QEL_ALIAS(csr_dotmv, p##_csr_ng_n_dotmv_ker, w)    \
    QEL_ALIAS(esb_mv, p##_xESB_SpMV, w)                \
    QEL_ALIAS(esb_mv_8, p##_xESB_SpMV_8, w)            \
    QEL_ALIAS(esb_mv_4, p##_xESB_SpMV_4, w)            \
    QEL_ALIAS(esb_dotmv, p##_ESB_SpDOTMV, w)           \
    QEL_ALIAS(esb_dotmv_8, p##_ESB_SpDOTMV_8, w)       \
    QEL_ALIAS(esb_dotmv_4, p##_ESB_SpDOTMV_4, w)       \
    QEL_ALIAS(copy, copy, w)                           \
    QEL_ALIAS(destroy, destroy, w)                     \
    QEL_ALIAS(destroy_bsr, destroy_bsr_matrix, w)      \
    QEL_ALIAS(destroy_esb, destroy_esb_matrix, w)      \
    QEL_ALIAS(convert_csr, convert_csr, w)             \
    QEL_ALIAS(convert_bsr, convert_bsr, w)             \
    QEL_ALIAS(mv_hint, set_mv_hint, w)                 \
    QEL_ALIAS(dotmv_hint, set_dotmv_hint, w)           \
    QEL_ALIAS(sv_hint, set_sv_hint, w)                 \
    QEL_ALIAS(symgs_hint, set_symgs_hint, w)           \
    QEL_ALIAS(mm_hint, set_mm_hint, w)                 \
    QEL_ALIAS(sm_hint, set_sm_hint, w)                 \
    QEL_ALIAS(memory_hint, set_memory_hint, w)         \
    QEL_ALIAS(optimize, optimize, w)                   \
    QEL_ALIAS(error_info, get_error_info, w)           \
    QEL_ALIAS(verbose_mode, set_verbose_mode, w)       \
  }
// clang-format on
QEL_SPARSE_FORMS(QEL_FORM, ;)

/// The eight members of a family of exports as `Forms<T, I>`: the four element types with 32-bit
/// integers, then with 64-bit ones.
template <template <class, class> class Forms>
using each_form =
    testing::Types<Forms<float, std::int32_t>, Forms<double, std::int32_t>,
                   Forms<cfloat, std::int32_t>, Forms<cdouble, std::int32_t>, Forms<float, index>,
                   Forms<double, index>, Forms<cfloat, index>, Forms<cdouble, index>>;
using all_forms = each_form<form>;
/// The real members.
using real_forms = testing::Types<form<float, std::int32_t>, form<double, std::int32_t>,
                                  form<float, index>, form<double, index>>;
/// For what does not depend on the element type.
using both_widths = testing::Types<form<double, std::int32_t>, form<cfloat, index>>;

/// A scalar as the kernels take it.
template <class T>
auto passed(const T& scalar) {
  // The branch is settled at compile time, so the deduced return type is a pointer for `cdouble`
  // and a plain value for the other element types. The pointer refers to the caller's scalar: a
  // temporary lasts only to the end of the full expression, so call this inside the kernel's
  // argument list or pass a named variable, as the compaction test does with `zero`.
  if constexpr (std::is_same_v<T, cdouble>)
    return &scalar;
  else
    return scalar;
}

}  // namespace qel::test

// The core's product drivers of each element type and integer width.
#pragma once

#include "qel/core/sparse.h"

namespace qel::sparse {

// Left undefined, so that a pair of types without drivers fails to compile.
template <class T, class I>
struct product_drivers;

// The driver names are pasted together from the type letter `p` and the width `w`, so calls are
// bound at compile time.
#define QEL_DRIVERS(p, T, w, I)                                            \
  template <>                                                              \
  struct product_drivers<T, I> {                                           \
    static constexpr auto csr_dense = qel_sparse_##p##_csr_ng_n_spmmd_##w; \
    static constexpr auto bsr_dense = qel_sparse_##p##_bsr_ng_n_spmmd_##w; \
    static constexpr auto csr = qel_sparse_##p##_csr__g_n_spmm_##w;        \
    static constexpr auto bsr = qel_sparse_##p##_bsr__g_n_spmm_##w;        \
    static constexpr auto syrk = qel_sparse_##p##_csr__g_n_syrk_##w;       \
    static constexpr auto syrk_2s = qel_sparse_##p##_csr__g_n_syrk_2s_##w; \
  }
// The second argument supplies the semicolon that the macro leaves off after each specialisation.
QEL_SPARSE_FORMS(QEL_DRIVERS, ;)
#undef QEL_DRIVERS

}  // namespace qel::sparse

// The operands of y := alpha op(A) x + beta y, as one call of a kernel gets them.
#pragma once

#include "spblas/member.h"
#include "support/beta.h"
#include "support/row_dot.h"

namespace qel::spblas {

template <class T, class I>
struct csr_product {
  range rows;
  csr_view<T, I> a;
  T alpha, beta;
  const T* x;
  T* y;
};

/// Where alpha or beta meets a row's sum or element, it leads in single precision and follows in
/// double precision.
template <class T>
inline constexpr lead scalar_lead = is_single<T> ? lead::first : lead::second;

}  // namespace qel::spblas

/// Defines an export with the arguments of QEL_CSR_MV_PAR as a call of `driver<member>`.
#define QEL_DEFINE_CSR_MV(driver, name, T, I)                                                  \
  void name(const I* first, const I* last, const I*, const I* k, const T* alpha, const T* val, \
            const I* indx, const I* pntrb, const I* pntre, const T* x, T* y, const T* beta) {  \
    using namespace qel::spblas;                                                               \
    const qel::range rows = slice_of(first, last);                                             \
    driver<member_of(#name), T, I>(                                                            \
        {rows, classic_csr(rows, val, indx, pntrb, pntre), *alpha, *beta, x, y}, k);           \
  }

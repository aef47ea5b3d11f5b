/*
 * Exports small helpers for memory, vectors, dense blocks and the sorting of CSR rows, each taking
 * its arguments through pointers. The row sort gets inclusive bounds counted from 1, does nothing
 * when the last lies before the first, and tells the index base by whether `row_ptr[0]` is zero.
 */
#include "qel/spblas/utilities.h"

#include "spblas/convert/sorting.h"

namespace qel::spblas::algebra {
namespace {

void* allocate(std::uint64_t bytes) {
  // Zero bytes give null without a call to the allocator, so null alone does not mean that memory
  // ran out.
  return bytes == 0 ? nullptr : qel_serv_malloc(bytes, array_alignment);
}

// Forms dst := beta dst + src: with beta 2, an element 3 and a source of 4 become 10.
template <class T>
void scale_and_add(index m, index n, T beta, matrix_view<T> dst, matrix_view<const T> src) {
  const auto factor = simd::broadcast(beta);
  for (index j = 0; j < n; ++j) {
    const T* from = src.column(j);
    T* to = dst.column(j);
    // A zero beta copies without reading dst, so a NaN or unset element there cannot reach the
    // result.
    if (beta == T{})
      copy(m, from, to);
    else
      sweep<T, 2>(0, m, [=](index i, auto lanes) QEL_LAMBDA {
        simd::store(to + i,
                    add_product(simd::load(to + i, lanes), factor, simd::load(from + i, lanes)),
                    lanes);
      });
  }
}

template <class T>
void set_one(T& x) {
  x = one<T>;
}

template <class T>
bool is_nonzero(T x) {
  return x != T{};
}

}  // namespace
}  // namespace qel::spblas::algebra

using namespace qel::spblas;
using namespace qel::spblas::algebra;

void* qel_spblas_avx512_kor_spmalloc(const uint64_t* bytes) { return allocate(*bytes); }
void* qel_spblas_lp64_avx512_kor_spmalloc(const uint64_t* bytes) { return allocate(*bytes); }
void qel_spblas_avx512_kor_spfree(void* const* block) { qel_serv_free(*block); }
void qel_spblas_lp64_avx512_kor_spfree(void* const* block) { qel_serv_free(*block); }

QEL_SPBLAS_FORMS(QEL_SPBLAS_ZEROS, { clear(*n, x); })
QEL_SPBLAS_FORMS(QEL_SPBLAS_ONES, { set_one(*x); })
QEL_SPBLAS_FORMS(QEL_SPBLAS_NEONES, { *x = -*x; })
QEL_SPBLAS_FORMS(QEL_SPBLAS_ZEROCHECK, { *nonzero = is_nonzero(*x); })
QEL_SPBLAS_FORMS(QEL_SPBLAS_MATCOPY, { scale_and_add(*m, *n, *beta, {dst, *ldd}, {src, *lds}); })

QEL_SPBLAS_FORMS(QEL_SPBLAS_SORTROW, {
  if (*last_row < *first_row) return;
  sort_rows({*first_row - 1, *last_row}, compressed{values, columns, row_ptr, row_ptr[0] != 0});
})

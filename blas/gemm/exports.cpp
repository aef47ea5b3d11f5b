/*
 * Gives the templates of the `blas` namespace one plain function name for each precision, through
 * macros that paste the letter into the name. The whole-product entry takes its arguments by
 * pointer and returns at once if C is empty. The other entries are single steps that share state
 * only through the records passed to them. `map_thread_to_kernel` fills the map first,
 * `initialize_buffers` reads it to describe the buffers, `get_bufs` obtains their memory, the pack
 * entries fill the panels, and `free_bufs` releases the block.
 */
#include "blas/gemm/buffers.h"
#include "blas/gemm/gemm.h"
#include "blas/gemm/kernel_info.h"
#include "blas/gemm/slots.h"
#include "qel/blas/gemm.h"
#include "qel/blas/gemm_steps.h"
#include "qel/core/services.h"

using namespace qel;

// The two pack entries for a source that is stored as `letter` says.
#define QEL_GEMM_PACK(p, T, letter, stored)                                                   \
  void qel_blas_avx512_kor_##p##gemm_copya##letter(const gemm_matrix_desc* source,            \
                                                   gemm_matrix_desc* panel, const T* alpha) { \
    blas::pack_a_slot<T, operation::stored>(source, panel, alpha);                            \
  }                                                                                           \
  void qel_blas_avx512_kor_##p##gemm_copyb##letter(const gemm_matrix_desc* source,            \
                                                   gemm_matrix_desc* panel, const T* alpha) { \
    blas::pack_b_slot<T, operation::stored>(source, panel, alpha);                            \
  }

// The routines that all four types have, for precision letter p and element type T.
#define QEL_GEMM(p, T)                                                                           \
  void qel_blas_avx512_kor_x##p##gemm(                                                           \
      const char* transa, const char* transb, const int64_t* m, const int64_t* n,                \
      const int64_t* k, const T* alpha, const T* a, const int64_t* lda, const T* b,              \
      const int64_t* ldb, const T* beta, T* c, const int64_t* ldc) {                             \
    if (*m < 1 || *n < 1) return;                                                                \
    blas::gemm<T>(*transa, *transb, *m, *n, *k, *alpha, {a, *lda}, {b, *ldb}, *beta, {c, *ldc}); \
  }                                                                                              \
  int32_t qel_blas_avx512_kor_##p##gemm_api_support() { return 4; }                              \
  int32_t qel_blas_avx512_kor_##p##gemm_map_thread_to_kernel(const gemm_core_record* thread,     \
                                                             gemm_kernel_map* map) {             \
    blas::kernel_map_init<T>(*map);                                                              \
    return blas::follow_core(*thread, blas::has_vog_kernels<T>, *map);                           \
  }                                                                                              \
  void qel_blas_avx512_kor_##p##gemm_initialize_buffers(                                         \
      const gemm_matrix_desc* a, const gemm_matrix_desc* b, const gemm_kernel_map* map,          \
      gemm_buffers* buffers) {                                                                   \
    blas::initialize_buffers<T>(*a, *b, *map, *buffers);                                         \
  }                                                                                              \
  int32_t qel_blas_avx512_kor_##p##gemm_get_bufs(gemm_buffers* buffers) {                        \
    return blas::get_bufs<T>(buffers);                                                           \
  }                                                                                              \
  void qel_blas_avx512_kor_##p##gemm_free_bufs(gemm_buffers* buffers) {                          \
    blas::free_bufs(buffers);                                                                    \
  }                                                                                              \
  void qel_blas_avx512_kor_##p##gemm_mscale(const int64_t* m, const int64_t* n, const T* beta,   \
                                            T* c, const int64_t* ldc) {                          \
    if (*m > 0 && *n > 0) blas::mscale<T>(*m, *n, *beta, {c, *ldc});                             \
  }                                                                                              \
  QEL_GEMM_PACK(p, T, n, plain)                                                                  \
  QEL_GEMM_PACK(p, T, t, transpose)

// Each line defines the full set for one type: `s` yields `qel_blas_avx512_kor_xsgemm`,
// `qel_blas_avx512_kor_sgemm_get_bufs` and so on. The letter and the type must agree, because
// `exported_get_bufs` in the buffer code picks these functions by type and `allocates_here`
// compares against their addresses. Only m and n are tested in the product entry; k = 0 is passed
// on, since C may still have to be scaled by beta. The complex types get a further pair of pack
// entries for a conjugated source, which for real elements would equal the transposed one.
QEL_GEMM(s, float)
QEL_GEMM(d, double)
QEL_GEMM(c, cfloat)
QEL_GEMM(z, cdouble)
QEL_GEMM_PACK(c, cfloat, c, conjugate_transpose)
QEL_GEMM_PACK(z, cdouble, c, conjugate_transpose)

int32_t qel_blas_avx512_kor_get_kernel_api_version() { return 2; }
// Depends on the processor it runs on, unlike the constant version above. `run_through_slots` asks
// the same question to set `alt_packer`, for the types that have those kernels.
int32_t qel_blas_avx512_kor_get_ikernel_api_version() { return qel_serv_cpuisvog() ? 2 : 1; }

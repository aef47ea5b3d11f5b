/*
 * Offers packed products in two styles. In the first, for float and double, the caller obtains a
 * buffer, packs one operand into it and releases it afterwards. In the second, for float, double
 * and their complex types, one function runs the create, pack, compute, reset and free steps on a
 * handle, chosen by an operation code, and a team variant also takes the caller's place in a team.
 * The functions here mostly pass their arguments on to templates and return the result.
 */
#include "blas/packed_gemm/handle.h"
#include "blas/packed_gemm/pack_buffers.h"
#include "qel/blas/packed_gemm.h"
#include "qel/core/services.h"

using namespace qel;

// In the pack function, identifier A selects the operand with size m, and other letters the one
// with size n. The size that does not apply is replaced by 0 without dereferencing its pointer,
// whereas k is read for both. The alloc function, by contrast, reads all three sizes.
#define QEL_PACK_BUFFERS(p, T)                                                                     \
  void* qel_blas_avx512_kor_##p##gemm_alloc(const char* identifier, const int64_t* m,              \
                                            const int64_t* n, const int64_t* k) {                  \
    return blas::gemm_alloc<T>(*identifier, *m, *n, *k);                                           \
  }                                                                                                \
  void qel_blas_avx512_kor_##p##gemm_free(void* buffer) { qel_serv_deallocate(buffer); }           \
  void qel_blas_avx512_kor_x##p##gemm_pack(const char* identifier, const char* trans,              \
                                           const int64_t* m, const int64_t* n, const int64_t* k,   \
                                           const T* alpha, const T* source, const int64_t* ld,     \
                                           T* dest, const int64_t* dld) {                          \
    const bool of_a = qel::is_letter(*identifier, 'A');                                            \
    /* Only the two sizes of the operand are read. */                                              \
    blas::gemm_pack<T>(*identifier, *trans, of_a ? *m : 0, of_a ? 0 : *n, *k, *alpha, source, *ld, \
                       dest, *dld);                                                                \
  }

// The first form reads only the operation code and leaves the other pointers to run_handle. The
// team form returns 1 if member, team_size or team is null. Casting the code to unsigned lets one
// comparison reject both ends: -1 becomes 4294967295, so only 0 to 4 pass. The slot, block and
// panel pointers must be readable for every accepted code.
#define QEL_PACKED_GEMM(p, T)                                                                  \
  int32_t qel_blas_avx512_kor_x##p##gemm_internal(                                             \
      const char* transa, const char* transb, const int64_t* m, const int64_t* n,              \
      const int64_t* k, const T* alpha, const T* a, const int64_t* lda, const T* b,            \
      const int64_t* ldb, const T* beta, T* c, const int64_t* ldc, const int32_t* operation,   \
      gemm_pack_handle** handle) {                                                             \
    return blas::run_handle<T>({transa, transb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc}, \
                               *operation, handle);                                            \
  }                                                                                            \
  int32_t qel_blas_avx512_kor_x##p##gemm_internal_team(                                        \
      const char* transa, const char* transb, const int64_t* m, const int64_t* n,              \
      const int64_t* k, const T* alpha, const T* a, const int64_t* lda, const T* b,            \
      const int64_t* ldb, const T* beta, T* c, const int64_t* ldc, const int32_t* operation,   \
      gemm_team_block** handle, const int64_t* slot, const int64_t* block_count,               \
      const int64_t* panel_index, const int64_t* panel_count, const int64_t* member,           \
      const int64_t* team_size, gemm_team* team) {                                             \
    if (!member || !team_size || !team || std::uint32_t(*operation) > 4) return 1;             \
    return blas::run_team<T>(                                                                  \
        {transa, transb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc}, *operation, handle,    \
        {*slot, *block_count, *panel_index, *panel_count}, {team, *member, *team_size});       \
  }

QEL_PACK_BUFFERS(s, float)
QEL_PACK_BUFFERS(d, double)
QEL_PACKED_GEMM(s, float)
QEL_PACKED_GEMM(d, double)
QEL_PACKED_GEMM(c, cfloat)
QEL_PACKED_GEMM(z, cdouble)

/* Products with a packed operand: pack buffers that the core lays out itself, and handles that keep
 * alpha op(A) packed across many products, alone or shared by a team of threads. The conventions
 * are those of qel/blas.h.
 *
 * A handle entry takes the thirteen arguments of the general product, an operation code and the
 * address of the caller's variable that holds the handle:
 *
 *   0 create  sizes the handle for m x k; A, B and C are only recorded. 0 created, 1 not (the
 *             variable is then null).
 *   1 pack    packs alpha op(A) (transa, m, k, alpha, A, lda). It waits until no other operation is
 *             in flight. 1 if nothing was packed: no handle, or m or k beyond those of create.
 *   2 compute C := alpha_pack op(A) op(B) + beta C when A is the packed A or a block of its rows
 *             (same k, lda and transa letter, exactly as passed: "N" is not "n"), with the alpha
 *             of the pack; result 0. Otherwise the plain product with the call's alpha, result 1.
 *             A block of rows must start on a multiple of the tile height, and either end with the
 *             packed rows or have a multiple of the tile height of them.
 *   3 reset   forgets what was packed. 4 free releases the handle, but leaves the variable as is.
 *
 * Pack, compute and reset may run on one handle from any number of threads; create and free may
 * not overlap anything. Any other code returns 1 and does nothing. */
#pragma once

#include "qel/blas/gemm_records.h"

QEL_BEGIN_C

/** The state of a packed-operand handle. */
enum gemm_pack_state {
  gemm_pack_idle = -1,
  gemm_pack_packing = 1,
  gemm_pack_computing = 2,
  gemm_pack_resetting = 3
};

/** A packed-operand handle. `state` and `active_computes` change only under `lock`. */
typedef struct gemm_pack_handle gemm_pack_handle;
struct gemm_pack_handle {
  gemm_kernel_info kinfo;
  gemm_buffers a_bufs; /**< Its `a_panel` holds alpha op(A); its `b_panel`, which an A-only
                            record does not use, keeps create's m and k as `cols` and `rows`. */
  gemm_buffers b_bufs; /**< A team's shared B panels, in its first block only. */
  gemm_buffers* shared_b;
  const void* packed_src; /**< Null, and the next three -1, while nothing is packed. */
  int64_t packed_m, packed_k, packed_lda;
  char packed_transa; /**< As passed; 0 while nothing is packed. */
  int32_t lock;
  int64_t state; /**< A gemm_pack_state. */
  int64_t active_computes;
};

/** The array of a team handle is made of these: a handle and room for seven more. */
typedef struct {
  gemm_pack_handle handle;
  gemm_pack_handle unused[7];
} gemm_team_block;

/** What a team shares: two words that the barrier moves on, equal while no member waits in it
 * (both 0 in a new record). */
typedef struct {
  uint64_t arrivals;
  uint8_t before_release[56];
  uint64_t release_target;
  uint8_t after_release[56];
} gemm_team;

/** The header of a pack buffer: 64-bit words at the buffer's start. The data area begins
 * 128 bytes after a 2 MiB boundary; the padded sizes span 512 bytes more than a multiple of
 * 2048 bytes. */
enum gemm_pack_buffer_word {
  gemm_pack_word_data = 0, /**< Distance to the data area, in elements. */
  gemm_pack_word_mdim = 1, /**< Padded rows of op(A), columns of op(B), and depth. */
  gemm_pack_word_ndim = 2,
  gemm_pack_word_kdim = 3,
  gemm_pack_word_m = 7, /**< m, n and k as asked. */
  gemm_pack_word_n = 8,
  gemm_pack_word_k = 9,
  gemm_pack_word_holds_b = 10,
  gemm_pack_word_unset = 11, /**< Always -1. */
  gemm_pack_word_format = 20 /**< Always 3. */
};

/** A pack buffer for op(A) (identifier A) or op(B) (B), of mdim x kdim or kdim x ndim elements.
 * Null for any other identifier (without a warning), or with a warning when memory is refused. */
void* qel_blas_avx512_kor_sgemm_alloc(const char* identifier, const int64_t* m, const int64_t* n,
                                      const int64_t* k);
void* qel_blas_avx512_kor_dgemm_alloc(const char* identifier, const int64_t* m, const int64_t* n,
                                      const int64_t* k);
/** Releases a pack buffer; `buffer` goes by value. */
void qel_blas_avx512_kor_sgemm_free(void* buffer);
void qel_blas_avx512_kor_dgemm_free(void* buffer);

/** dest(i, j) := alpha op(X)(i, j), column-major with leading dimension *dld: X is A (identifier
 * A), m x k, or else B, k x n. Any trans letter but N transposes. Even an alpha of 1 multiplies;
 * nothing else of dest is written, and no size is checked. */
void qel_blas_avx512_kor_xsgemm_pack(const char* identifier, const char* trans, const int64_t* m,
                                     const int64_t* n, const int64_t* k, const float* alpha,
                                     const float* source, const int64_t* ld, float* dest,
                                     const int64_t* dld);
void qel_blas_avx512_kor_xdgemm_pack(const char* identifier, const char* trans, const int64_t* m,
                                     const int64_t* n, const int64_t* k, const double* alpha,
                                     const double* source, const int64_t* ld, double* dest,
                                     const int64_t* dld);

/* The handle entries, and their team forms. In a team every member passes the same arguments
 * but its own `member` (0 for the master, up to *team_size - 1) and meets the others in barriers
 * on `team`. `slot` picks the block of the handle's array; create with *slot 0 allocates an array
 * of *block_count blocks, any other *slot sets up the array that the variable holds. Such an array
 * must come from qel_serv_allocate, as free releases it with qel_serv_deallocate, and hold
 * *block_count blocks. Create refuses (1) an array that a create has set up and no free has
 * released, and leaves it as it is: free it, and create anew. Compute packs op(B) into the shared
 * panel *panel_index of *panel_count; an index outside 0 to *panel_count - 1 of create computes
 * the plain product and answers 1. The slot of pack, compute and reset, and the *block_count of
 * free, are not checked: they must name a block of the array and be create's. Create, reset and
 * free are the master's; the other members return 0 at once. Pack and compute are the whole
 * team's: every member calls each of them, in the same order, and waits in its barriers for the
 * others, so that a member that stays away holds the rest forever (a master that packs alone in a
 * team of 3 never returns). Without an array, pack returns 1 and compute computes the member's
 * rows of the plain product, at once. A null member, team size or team, or an unknown code,
 * returns 1 at once. */
#define QEL_DECLARE_PACKED_GEMM(p, T)                                                        \
  int32_t qel_blas_avx512_kor_x##p##gemm_internal(                                           \
      const char* transa, const char* transb, const int64_t* m, const int64_t* n,            \
      const int64_t* k, const T* alpha, const T* a, const int64_t* lda, const T* b,          \
      const int64_t* ldb, const T* beta, T* c, const int64_t* ldc, const int32_t* operation, \
      gemm_pack_handle** handle);                                                            \
  int32_t qel_blas_avx512_kor_x##p##gemm_internal_team(                                      \
      const char* transa, const char* transb, const int64_t* m, const int64_t* n,            \
      const int64_t* k, const T* alpha, const T* a, const int64_t* lda, const T* b,          \
      const int64_t* ldb, const T* beta, T* c, const int64_t* ldc, const int32_t* operation, \
      gemm_team_block** handle, const int64_t* slot, const int64_t* block_count,             \
      const int64_t* panel_index, const int64_t* panel_count, const int64_t* member,         \
      const int64_t* team_size, gemm_team* team);

QEL_DECLARE_PACKED_GEMM(s, float)
QEL_DECLARE_PACKED_GEMM(d, double)
QEL_DECLARE_PACKED_GEMM(c, qel_complex_float)
QEL_DECLARE_PACKED_GEMM(z, qel_complex_double)
#undef QEL_DECLARE_PACKED_GEMM

QEL_END_C

#ifdef __cplusplus
static_assert(sizeof(gemm_pack_handle) == 800 && offsetof(gemm_pack_handle, lock) == 780,
              "shared with the core");
static_assert(sizeof(gemm_team_block) == 6400 && offsetof(gemm_team, release_target) == 64,
              "shared with the core");
#endif

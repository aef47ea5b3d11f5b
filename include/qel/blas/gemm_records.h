/* The records that describe one level-3 call. They cross the library boundary, so their layout is
 * fixed. A `void*` scalar points to a value of the call's element type. */
#pragma once

#include "qel/types.h"

/** The operation. A driver that has scaled C stores 1 in `beta`. */
#define QEL_GEMM_OP_FIELDS(T)                                                          \
  const char *side_opt, *uplo_opt, *diag_opt, *transa_opt, *transb_opt; /* Or null. */ \
  T alpha, beta;                                                                       \
  int32_t side, uplo, diag; /* L, U, U: 0; R, L, N: 1; absent: 2; unknown: -1. */      \
  int32_t transa, transb;   /* N: 0; T: 1; C: 2; absent: 3; unknown: -1. */            \
  int32_t op_type;          /* A gemm_op_type. */

#ifdef __cplusplus
template <class T>
struct gemm_op_desc {
  QEL_GEMM_OP_FIELDS(T)
};
#define QEL_GEMM_OP_DESC(T) gemm_op_desc<T>
#else
#define QEL_GEMM_OP_DESC(T) \
  struct {                  \
    QEL_GEMM_OP_FIELDS(T)   \
  }
#endif

typedef QEL_GEMM_OP_DESC(float) sgemm_op_desc;
typedef QEL_GEMM_OP_DESC(double) dgemm_op_desc;
typedef QEL_GEMM_OP_DESC(qel_complex_float) cgemm_op_desc;
typedef QEL_GEMM_OP_DESC(qel_complex_double) zgemm_op_desc;
#undef QEL_GEMM_OP_DESC
#undef QEL_GEMM_OP_FIELDS

enum gemm_op_type {
  gemm_op_gemm,
  gemm_op_symm,
  gemm_op_hemm,
  gemm_op_syrk,
  gemm_op_herk,
  gemm_op_syr2k,
  gemm_op_her2k,
  gemm_op_trmm,
  gemm_op_trsm,
  gemm_op_gemmt
};

enum gemm_matrix_flag {
  gemm_flag_plain = 0x1,
  gemm_flag_transposed = 0x2,
  gemm_flag_conjugated = 0x4, /**< And transposed. */
  gemm_flag_lower = 0x8,
  gemm_flag_upper = 0x10,
  gemm_flag_non_unit = 0x20,
  gemm_flag_unit = 0x40,
  gemm_flag_packed = 0x80
};

/** A view of op(X), or of a packed panel, whose `rows` are always its depth. */
typedef struct gemm_matrix_desc gemm_matrix_desc;
struct gemm_matrix_desc {
  void* base;
  int64_t rows, cols, ld;
  int64_t ku, panel_width; /**< Depth granularity and micro-panel width; 0 unless packed. */
  int64_t padded_rows;     /**< `rows`, rounded up to `ku` if packed. */
  int64_t elem_size;
  uint32_t flags;
  void* (*elem_addr)(int64_t i, int64_t j, const gemm_matrix_desc* view);
};

enum gemm_mode {
  gemm_mode_blocked = 2,
  gemm_mode_packed_a = 4, /**< All of alpha op(A) is packed already. */
  gemm_mode_selfpack = 16,
  gemm_mode_blocked_alias = 32 /**< Runs as gemm_mode_blocked. */
};

/** The nesting of the blocks, outermost first. Any other value runs as gemm_order_mkn. */
enum gemm_loop_order {
  gemm_order_mkn = 4,
  gemm_order_kmn = 32,
  gemm_order_kmn_whole_a = 128 /**< A block of A is packed in one go, before its products. */
};

/** The `buffer_source` that asks for the caller-buffer layout. */
enum { gemm_source_caller = 2 };

/** Which driver runs, and on which tile shape. */
typedef struct gemm_kernel_map gemm_kernel_map;
struct gemm_kernel_map {
  uint32_t word0; /**< For the core alone. */
  uint32_t mode, loop_order, buffer_source;
  uint32_t alt_packer; /**< Nonzero: the packed layout of the later processor. */
  int64_t mr, nr, ku;
  int64_t mr_rounded, nr_rounded, ku_rounded;
  /** Forces the shape of the mode and fills in what is 0. Returns 1 if the shape was right. The
   * views are not read. */
  int32_t (*fill)(gemm_kernel_map* map, const gemm_matrix_desc* a, const gemm_matrix_desc* b,
                  const gemm_matrix_desc* c);
};

/** What the core tells about a thread. Only the two named words are read. */
typedef struct {
  uint8_t before_index[84];
  int32_t kernel_index; /**< 0 blocked, 1 packed A, 3 the blocked alias, 5 self-packing. */
  uint8_t before_variant[8];
  int32_t variant; /**< 1 on the later processor. */
} gemm_core_record;

/** The panels that a block of memory holds. */
enum gemm_buffer_mode {
  gemm_buffer_a = 1,
  gemm_buffer_b,
  gemm_buffer_both,
  gemm_buffer_b_copies,
  gemm_buffer_a_copies
};

/** The block sizes of one call, and the memory of its packed panels. */
typedef struct gemm_buffers gemm_buffers;
struct gemm_buffers {
  void* block;     /**< Null while no memory is held. */
  int64_t* header; /**< Of a block in the caller-buffer layout. */
  gemm_matrix_desc a_panel, b_panel;
  int32_t buf_mode;
  int64_t mc, nc, kc;
  int64_t a_offset, a_align, b_offset, b_align; /**< For those who lay out `copies` panels. */
  int64_t copies;
  /* These two return 1 for a mode that they do not serve. A refusal shows as a null `block`. */
  int32_t (*get_bufs)(gemm_buffers* buffers);
  int32_t (*place_bufs)(void* block, gemm_buffers* buffers);
  void (*free_bufs)(gemm_buffers* buffers);
};

/** panel := alpha source. `offset` places the diagonal of a triangular or symmetric source. */
typedef void gemm_pack_slot(const gemm_matrix_desc* source, gemm_matrix_desc* panel,
                            const void* alpha, const int64_t* offset);
/** C := A B for beta = 0, and C += A B otherwise, from packed panels. Alpha is in A already. */
typedef void gemm_kernel_slot(const void* alpha, const gemm_matrix_desc* a,
                              const gemm_matrix_desc* b, const void* beta,
                              const gemm_matrix_desc* c, const int64_t* offset);

/** The routines of one call. `op` points to the operation descriptor of the element type. */
typedef struct gemm_kernel_info gemm_kernel_info;
struct gemm_kernel_info {
  int64_t min_m, min_n, min_k; /**< Smaller products are not worth packing. */
  const char* name;
  void (*beta_scale)(const gemm_matrix_desc* c, const void* beta);
  gemm_pack_slot *pack_a, *pack_b;
  /** TRMM and TRSM: prepares the diagonal of a packed triangle. */
  void (*diag)(const gemm_matrix_desc* panel, int64_t offset);
  gemm_kernel_slot *kernel, *tri_kernel;
  /** The whole operation; `buffers` is null unless the caller has a record of its own. */
  int32_t (*driver)(void* op, gemm_matrix_desc* a, const gemm_matrix_desc* b,
                    const gemm_matrix_desc* c, gemm_buffers* buffers, const gemm_kernel_info* info);
  /** The whole operation, without pack buffers. */
  void (*direct)(const void* op, const gemm_matrix_desc* a, const gemm_matrix_desc* b,
                 const gemm_matrix_desc* c);
  /** Rank-k updates: scales the stored triangle of C. */
  void (*syrk_diag)(const gemm_matrix_desc* c, const void* beta, const int64_t* offset);
  /** Rank-k updates: the whole operation. Returns 2 if it got no pack buffer. */
  int32_t (*syrk_driver)(void* op, const gemm_matrix_desc* a, const gemm_matrix_desc* b,
                         const gemm_matrix_desc* c, const int64_t* extra, gemm_buffers* buffers,
                         const gemm_kernel_info* info);
  gemm_kernel_map map;
};

#ifdef __cplusplus
static_assert(sizeof(dgemm_op_desc) == 80 && offsetof(zgemm_op_desc, op_type) == 92,
              "shared with the core");
static_assert(sizeof(gemm_matrix_desc) == 80 && offsetof(gemm_matrix_desc, flags) == 64,
              "shared with the core");
static_assert(sizeof(gemm_kernel_map) == 80 && offsetof(gemm_kernel_map, mr) == 24,
              "shared with the core");
static_assert(offsetof(gemm_core_record, kernel_index) == 84, "shared with the core");
static_assert(offsetof(gemm_core_record, variant) == 96, "shared with the core");
static_assert(sizeof(gemm_buffers) == 272 && offsetof(gemm_buffers, mc) == 184,
              "shared with the core");
static_assert(sizeof(gemm_kernel_info) == 192 && offsetof(gemm_kernel_info, map) == 112,
              "shared with the core");
#endif

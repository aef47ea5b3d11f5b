/* Integer products with 32-bit results: C := alpha (op(A) + ao)(op(B) + bo) + beta C + co, for
 * 16-bit A and B (s16s16s32) or 8-bit signed A and unsigned B (s8u8s32). The conventions are those
 * of qel/blas.h.
 *
 * The core chooses the road (qel_serv_cpuisvog). Where it reports the later processor of the
 * family, the one with the four-iteration 16-bit dot product (AVX512_4VNNIW), the product runs in
 * 32-bit integers on 16-bit tiles whose sums saturate after each pair of depth steps, in rising
 * order; beta C and alpha h are formed in single precision and rounded, half away from zero and
 * saturated, once per block of the depth. Elsewhere, and always with the stand-in core, which
 * reports no such processor, in the portable build as in the native one, one double product forms
 * the whole sum, and alpha P + beta C + co is rounded once, half away from zero (0.5 x 3 gives 2,
 * 0.5 x -3 gives -2), and saturated to 32 bits. The two may differ where a sum saturates or a
 * scaling rounds. Offsets wrap in 32 bits. When memory is refused, C is left
 * unchanged and the core notes it. */
#pragma once

#include "qel/blas/gemm_records.h"

QEL_BEGIN_C

/** The operation of an integer product. Option codes as in gemm_op_desc; offsetc F 0, R 1, C 2,
 * any other letter -1, none 3. */
typedef struct {
  const char *side_opt, *uplo_opt, *diag_opt, *transa_opt, *transb_opt, *offsetc_opt;
  float alpha, beta;
  int32_t side, uplo, diag, transa, transb, offsetc;
  int32_t op_type; /**< 11. */
  const void *ao, *bo;
  const int32_t* co;
} gemm_int_op_desc;

enum { gemm_op_integer = 11 };

/** A view of an integer operand or of a packed panel with its sums. */
typedef struct gemm_int_matrix_desc gemm_int_matrix_desc;
struct gemm_int_matrix_desc {
  gemm_matrix_desc view;
  const void* offset; /**< ao, bo or co. */
  int32_t* sums;      /**< Of a packed panel: per row of op(A), per column of op(B). */
  const void* (*offset_addr)(int64_t i, int64_t j, const gemm_int_matrix_desc* view);
};

/** Packed panels of both operands, with room for their sums. */
typedef struct gemm_int_buffers gemm_int_buffers;
struct gemm_int_buffers {
  void* block;
  int64_t reserved;
  gemm_int_matrix_desc a_panel, b_panel;
  int32_t buf_mode; /**< A gemm_buffer_mode. */
  int64_t mc, nc, kc;
  int64_t a_offset, a_align, b_offset, b_align;
  int64_t copies;
  int32_t (*get_bufs)(gemm_int_buffers* buffers);
  int32_t (*place_bufs)(void* block, gemm_int_buffers* buffers);
  void (*free_bufs)(gemm_int_buffers* buffers);
};

/** panel := the block of op(X) in 16-bit pairs, and its sums when the other offset is nonzero. */
typedef void gemm_int_pack_slot(const gemm_int_matrix_desc* source, gemm_int_matrix_desc* panel,
                                const void* alpha, const void* unused, const void* other_offset);
/** C := R(beta C) + co, or C + co for beta 1; code 3 adds no offset. */
typedef void gemm_int_scale_slot(const gemm_int_matrix_desc* c, const float* beta, int32_t code);
typedef void gemm_int_kernel_slot(const float* alpha, const gemm_int_matrix_desc* a,
                                  const gemm_int_matrix_desc* b, const float* beta,
                                  const gemm_int_matrix_desc* c, const void* extra);

/** The kernel info of an integer product: the layout of gemm_kernel_info, whose first three
 * routines are here the two packers and the scaling. */
typedef struct {
  int64_t min_m, min_n, min_k;
  const char* name;
  gemm_int_pack_slot *pack_a, *pack_b;
  gemm_int_scale_slot* beta_offset;
  void (*diag)(void);
  gemm_int_kernel_slot* kernel;
  void (*tri_kernel)(void);
  /** 0 when done, 1 without memory. */
  int32_t (*driver)(const gemm_int_op_desc* op, const gemm_int_matrix_desc* a,
                    const gemm_int_matrix_desc* b, const gemm_int_matrix_desc* c,
                    gemm_int_buffers* buffers, const void* info);
  void (*direct)(void);
  void (*syrk_diag)(void);
  void (*syrk_driver)(void);
  gemm_kernel_map map;
} gemm_int_kernel_info;

/* transa, transb: N or T (C counts as T); offsetc: F co[0] everywhere, C co[i] for row i, R co[j]
 * for column j. Other offsetc letters add co[0] on the double route and nothing on the integer
 * one. For k = 0 or alpha = 0, C := R(beta C) + co. */
#define QEL_DECLARE_INTEGER_GEMM(stem, A, B, O)                                                  \
  void qel_blas_avx512_kor_xgemm_##stem(                                                         \
      const char* transa, const char* transb, const char* offsetc, const int64_t* m,             \
      const int64_t* n, const int64_t* k, const float* alpha, const A* a, const int64_t* lda,    \
      const O* ao, const B* b, const int64_t* ldb, const O* bo, const float* beta, int32_t* c,   \
      const int64_t* ldc, const int32_t* co);                                                    \
  /* The framework steps, as for the floating-point products: the tile shape is 16 x 28 x 8. */  \
  int32_t qel_blas_avx512_kor_gemm_##stem##_map_thread_to_kernel(const gemm_core_record* thread, \
                                                                 gemm_kernel_map* map);          \
  void qel_blas_avx512_kor_gemm_##stem##_initialize_kernel_info(                                 \
      const gemm_int_op_desc* op, const gemm_int_matrix_desc* a, const gemm_int_matrix_desc* b,  \
      const gemm_int_matrix_desc* c, const gemm_kernel_map* map, gemm_int_kernel_info* info);    \
  void qel_blas_avx512_kor_gemm_##stem##_initialize_buffers(                                     \
      const gemm_int_matrix_desc* a, const gemm_int_matrix_desc* b, const gemm_kernel_map* map,  \
      gemm_int_buffers* buffers);

QEL_DECLARE_INTEGER_GEMM(s16s16s32, int16_t, int16_t, int16_t)
QEL_DECLARE_INTEGER_GEMM(s8u8s32, int8_t, uint8_t, int8_t)
#undef QEL_DECLARE_INTEGER_GEMM

QEL_END_C

#ifdef __cplusplus
static_assert(sizeof(gemm_int_kernel_info) == sizeof(gemm_kernel_info), "shared with the core");
static_assert(offsetof(gemm_int_kernel_info, map) == offsetof(gemm_kernel_info, map),
              "shared with the core");
static_assert(sizeof(gemm_int_matrix_desc) == 104 && offsetof(gemm_int_buffers, buf_mode) == 224,
              "shared with the core");
#endif

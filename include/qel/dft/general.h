/* The general plan, which serves whatever no special plan does. These entries are for the core.
 *
 * The drivers do no arithmetic: they hand each vector of each dimension to a pass of that
 * dimension's node, which also scales. They add no offsets, hand `work` to the passes, and stop at
 * the first failure. Many threads may run them on one chain, each with its own data and `work`.
 *
 * In the names, c and z mean complex data, and s and d real data. A spectrum of complex values, not
 * a packed one, is sc, cs, dz and zd in the batch drivers, and ssc, scc, ccs, ddz, dzz and zzd
 * elsewhere. */
#pragma once

#include "qel/dft/descriptor.h"

QEL_BEGIN_C

/** Completes the chain that the core has built, and installs the compute entries; or releases it.
 * Packed formats above rank 2 are unimplemented. The length of a node may be 2^24 in double and
 * 2^25 in single precision, or four times that for a power of two; beyond that only the four-step
 * route serves. */
typedef dft_status dft_general_commit(dft_descriptor* descriptor);
dft_general_commit qel_dft_avx512_kor_commit_descriptor_core_s_c2c_1d,
    qel_dft_avx512_kor_commit_descriptor_core_s_c2c_md,
    qel_dft_avx512_kor_commit_descriptor_core_s_r2c_1d,
    qel_dft_avx512_kor_commit_descriptor_core_s_r2c_md,
    qel_dft_avx512_kor_commit_descriptor_core_d_c2c_1d,
    qel_dft_avx512_kor_commit_descriptor_core_d_c2c_md,
    qel_dft_avx512_kor_commit_descriptor_core_d_r2c_1d,
    qel_dft_avx512_kor_commit_descriptor_core_d_r2c_md;

/* Whole transforms, on the calling thread. */

/** `count` transforms with the input strides. For split storage, which must have rank 1, the data
 * are a pair of pointers. */
typedef dft_status dft_driver(const dft_descriptor* node, void* data, int64_t count, void* work);
dft_driver qel_dft_avx512_kor_xcforward, qel_dft_avx512_kor_xcbackward;
dft_driver qel_dft_avx512_kor_xzforward, qel_dft_avx512_kor_xzbackward;
dft_driver qel_dft_avx512_kor_xsforward, qel_dft_avx512_kor_xsbackward;
dft_driver qel_dft_avx512_kor_xdforward, qel_dft_avx512_kor_xdbackward;

/** The same from `in` to `out`. Only `dft_destroy_input` lets a separate input be written. */
typedef dft_status dft_driver_out(const dft_descriptor* node, const void* in, void* out,
                                  int64_t count, void* work);
dft_driver_out qel_dft_avx512_kor_xcforward_out, qel_dft_avx512_kor_xcbackward_out;
dft_driver_out qel_dft_avx512_kor_xzforward_out, qel_dft_avx512_kor_xzbackward_out;
dft_driver_out qel_dft_avx512_kor_xsforward_out, qel_dft_avx512_kor_xsbackward_out;
dft_driver_out qel_dft_avx512_kor_xdforward_out, qel_dft_avx512_kor_xdbackward_out;
dft_driver_out qel_dft_avx512_kor_xscforward_out, qel_dft_avx512_kor_xcsbackward_out;
dft_driver_out qel_dft_avx512_kor_xdzforward_out, qel_dft_avx512_kor_xzdbackward_out;
/** In place, with `in` and `out` as the two views of one array. They may overlap in any way: all
 * but the padded layout go through a copy. */
dft_driver_out qel_dft_avx512_kor_xscforward, qel_dft_avx512_kor_xcsbackward;
dft_driver_out qel_dft_avx512_kor_xdzforward, qel_dft_avx512_kor_xzdbackward;

/** One transform of rank 2: complex, then real forward and backward, packed and not. */
dft_plane_driver qel_dft_avx512_kor_xcdft2d, qel_dft_avx512_kor_xzdft2d;
dft_real_plane_driver qel_dft_avx512_kor_xscdft2d, qel_dft_avx512_kor_xcsdft2d;
dft_real_plane_driver qel_dft_avx512_kor_xdzdft2d, qel_dft_avx512_kor_xzddft2d;
dft_real_plane_driver qel_dft_avx512_kor_xsccdft2d, qel_dft_avx512_kor_xccsdft2d;
dft_real_plane_driver qel_dft_avx512_kor_xdzzdft2d, qel_dft_avx512_kor_xzzddft2d;

/* One thread's share of a pass over a plane. The data start at the share, and `pass` gives the
 * direction. Rows run along `node` and columns along its child. */

/** `count` rows or columns in place. */
typedef void dft_line_share(void* data, const int64_t* stride0, const int64_t* stride1,
                            const int64_t* count, dft_node_pass* pass, const dft_descriptor* node,
                            dft_status* status, void* work);
/** Complex rows, and complex columns. */
dft_line_share qel_dft_avx512_kor_c2_c_dft, qel_dft_avx512_kor_z2_c_dft;
dft_line_share qel_dft_avx512_kor_c2_r_dft, qel_dft_avx512_kor_z2_r_dft;
/** Rows from real to packed, and back. */
dft_line_share qel_dft_avx512_kor_sc2_c_dft, qel_dft_avx512_kor_dz2_c_dft;
dft_line_share qel_dft_avx512_kor_cs2_c_dft, qel_dft_avx512_kor_zd2_c_dft;
/** Rows back to real, of which a stride other than 1 moves n values whatever the format. */
dft_line_share qel_dft_avx512_kor_ccs2_c_dft, qel_dft_avx512_kor_zzd2_c_dft;
/** Pairs of packed columns. The two names of a precision do the same. */
dft_line_share qel_dft_avx512_kor_sc2_r_dft, qel_dft_avx512_kor_cs2_r_dft;
dft_line_share qel_dft_avx512_kor_dz2_r_dft, qel_dft_avx512_kor_zd2_r_dft;

/** `count` rows from `in` to `out`: complex ones, and real ones to complex. */
typedef void dft_row_share_out(const void* in, void* out, const int64_t* in_stride0,
                               const int64_t* in_stride1, const int64_t* out_stride0,
                               const int64_t* out_stride1, const int64_t* count,
                               dft_node_pass* pass, const dft_descriptor* node, dft_status* status,
                               void* work);
dft_row_share_out qel_dft_avx512_kor_c2_c_out_dft, qel_dft_avx512_kor_z2_c_out_dft;
dft_row_share_out qel_dft_avx512_kor_ssc2_c_out_dft, qel_dft_avx512_kor_ddz2_c_out_dft;

/** `count` columns into pairs of real columns, with the strides of the nodes. */
typedef void dft_column_share_out(const void* in, void* out, const int64_t* count,
                                  dft_node_pass* pass, const dft_descriptor* node,
                                  dft_status* status, void* work);
/** From pairs of packed columns. */
dft_column_share_out qel_dft_avx512_kor_cs2_r_out_dft, qel_dft_avx512_kor_zd2_r_out_dft;
/** From complex columns. In place, column k lands on complex position k whatever the stride. */
dft_column_share_out qel_dft_avx512_kor_ccs2_r_out_dft, qel_dft_avx512_kor_zzd2_r_out_dft;

/* One thread's share of a pass over a transform of rank 3 or more: `count` indices of the last
 * dimension, or of the one before it when the pass runs along the last. */

/** The planes of dimensions 0 and 1. */
typedef dft_status dft_plane_share(void* data, const int64_t* count, dft_node_pass* pass0,
                                   dft_node_pass* pass1, const dft_descriptor* node, void* work);
typedef dft_status dft_plane_share_out(const void* in, void* out, const int64_t* count,
                                       dft_node_pass* pass0, dft_node_pass* pass1,
                                       const dft_descriptor* node, void* work);
dft_plane_share qel_dft_avx512_kor_c2_nd_par, qel_dft_avx512_kor_z2_nd_par;
dft_plane_share_out qel_dft_avx512_kor_c2_nd_out_par, qel_dft_avx512_kor_z2_nd_out_par;
/** Real planes forward, with the passes of the nodes. */
dft_plane_share_out qel_dft_avx512_kor_ssc2_nd_out_par, qel_dft_avx512_kor_ddz2_nd_out_par;

/** The complex vectors along one dimension, in place. `along` is the node of that dimension. */
typedef dft_status dft_axis_share(void* data, const int64_t* count, const int64_t* dimension,
                                  const dft_descriptor* node, dft_node_pass* pass,
                                  const dft_descriptor* along, void* work);
/** With the input strides, with the output strides, and on the output of a real transform. */
dft_axis_share qel_dft_avx512_kor_c1_nd_par, qel_dft_avx512_kor_z1_nd_par;
dft_axis_share qel_dft_avx512_kor_c1_nd_out_par, qel_dft_avx512_kor_z1_nd_out_par;
dft_axis_share qel_dft_avx512_kor_ssc1_nd_out_par, qel_dft_avx512_kor_ddz1_nd_out_par;

/** A real transform backward passes through a complex array: in the padded layout the data
 * themselves, and otherwise a dense one. These take one dimension from the input into it... */
typedef dft_status dft_backward_axis_share(const void* in, void* out, const int64_t* count,
                                           const int64_t* dimension, dft_node_pass* pass,
                                           const dft_descriptor* node, const dft_descriptor* along,
                                           void* work);
dft_backward_axis_share qel_dft_avx512_kor_ccs1_nd_out_par, qel_dft_avx512_kor_zzd1_nd_out_par;
/** ...and these take its planes to the output. */
typedef dft_status dft_backward_plane_share(const void* in, void* out, const int64_t* count,
                                            const dft_descriptor* node,
                                            const dft_descriptor* unused, void* work);
dft_backward_plane_share qel_dft_avx512_kor_ccs2_nd_out_par, qel_dft_avx512_kor_zzd2_nd_out_par;

/* The four-step route sees a long complex vector as N1 rows of N2 elements. It transforms the
 * columns, multiplies by twiddles, and transforms the rows into the columns of the result. */

/** Where the twiddled columns wait. */
enum {
  dft_4step_buffered = 0,   /**< In N1 rows of a work array, `ld2` apart. */
  dft_4step_unbuffered = 1, /**< Contiguous in the output. Data in place are transposed first. */
  dft_4step_transposed = -1 /**< The same, and a separate input is transposed too. */
};

struct dft_4step_record {
  int64_t short_length, long_length; /**< N1 <= N2 */
  int64_t ld1, ld2;                  /**< The two, padded to an odd number of cache lines. */
  dft_descriptor *short_descriptor, *long_descriptor; /**< One object if N1 = N2. */
  /** exp(-2 pi i t^2 / 4N) for t < N1 + N2, after 64 bytes of it for negative t. */
  void* chirp_table;
  int32_t mode;
  int32_t lock_word, buffer_busy;
  void* buffer; /**< The shared work array, or null. A call that cannot have it gets its own. */
};

static_assert(sizeof(dft_4step_record) == 80, "shared with the core");

/** Gives `node` its `four_step` record, or nothing. A prime length has `dft_no_split`. */
typedef dft_status dft_4step_setup(dft_descriptor* node, dft_descriptor* descriptor);
dft_4step_setup qel_dft_avx512_kor_xc_init_data_1d_via_2d,
    qel_dft_avx512_kor_xz_init_data_1d_via_2d;

/** Transforms `count` columns from `first_column` on, where `in` and `out` start, with `pass` and
 * the short descriptor, and twiddles them: forward if `direction` is 1. Columns that have been
 * transposed are contiguous, and stay in `in`. */
typedef dft_status dft_4step_column_share(const dft_descriptor* node, int64_t length,
                                          int64_t stride, void* in, void* out, dft_node_pass* pass,
                                          int64_t count, void* work, const dft_4step_record* record,
                                          int64_t first_column, int64_t direction);
dft_4step_column_share qel_dft_avx512_kor_xc_4step_1_2, qel_dft_avx512_kor_xz_4step_1_2;

/** Transforms and scales `count` adjacent vectors in place. The buffer's `pitch` is only a hint. */
dft_status qel_dft_avx512_kor_xc_4step_3(void* data, int64_t stride, int64_t length, int64_t pitch,
                                         dft_node_pass* pass, int64_t count,
                                         const dft_descriptor* sub, void* work, float scale);
dft_status qel_dft_avx512_kor_xz_4step_3(void* data, int64_t stride, int64_t length, int64_t pitch,
                                         dft_node_pass* pass, int64_t count,
                                         const dft_descriptor* sub, void* work, double scale);

QEL_END_C

/* The descriptor of a discrete Fourier transform, as the library and the core share it.
 *
 * 1. Create it with one of the creators of qel/dft.h. Dimension 0 has stride 1, and is the one
 *    whose spectrum a real transform halves. Those creators take the lengths fastest first, as
 *    `get_lengths` and the stride arrays give them back; the core's creators of qel/core/dfti.h
 *    take them with the last one contiguous, so that there lengths {6, 8} read back as {8, 6}.
 * 2. Have the core fill `env`, before any method is called: qel_dft_fill_env of qel/core/dft.h,
 *    which the core's own creators of qel/core/dfti.h call.
 * 3. Configure it: write the options directly, and the rest through `methods`. Input and output
 *    mean those of the call, so a real transform with unequal strides is committed per direction.
 *    In place, a packed real spectrum lies in the layout of the real values: the input's offset,
 *    strides and distance stand for both sides, and the output's are left as created or are the
 *    same. A spectrum stored as complex values (`conjugate_even_storage` dft_complex_complex) has
 *    a layout of its own, counted in complex values where the real side's counts reals: with a
 *    stride of 1 along dimension 0 on both sides, the output's offset, other strides and distance
 *    must be half the input's, or twice them, leaving room for the n/2 + 1 complex values of each
 *    row; so neither the strides as created nor the input's commit. Forward over 10 x 7 reals in
 *    rows of 12 (input strides {0, 1, 12}), output strides {0, 1, 6} lay each complex row on its
 *    real row; backward, the two sides exchange them. Each option takes these values; commit and
 *    recommit answer 2 to any other, before they change anything:
 *      placement               dft_in_place, dft_not_in_place
 *      complex_storage         dft_complex_complex, dft_real_real
 *      real_storage            dft_real_real
 *      conjugate_even_storage  dft_complex_real, dft_complex_complex
 *      packed_format           dft_ccs_format, dft_pack_format, dft_perm_format, dft_cce_format
 *      ordering                dft_ordered, dft_backward_scrambled
 *      transpose               dft_none
 *      workspace               dft_allow, dft_avoid, dft_none
 * 4. Commit it, and again after any change.
 * 5. Call `compute_forward` and `compute_backward`, from any number of threads. Both are null until
 *    a commit succeeds, and again after new strides or a new scale, which release the plan.
 * 6. Call `destroy`.
 *
 * Offsets, strides and distances count elements of the array that they describe. */
#pragma once

#include <assert.h>

#include "qel/dft/env.h"

/** The values of a descriptor's options. */
enum {
  dft_committed = 30,
  dft_uncommitted = 31,
  dft_complex_domain = 32,
  dft_real_domain = 33,
  dft_single = 35,
  dft_double = 36,
  dft_complex_complex = 39, /**< Interleaved complex values. */
  dft_complex_real = 40,    /**< Half a spectrum, packed into reals. */
  dft_real_real = 42,       /**< Split: an array for each part. */
  dft_in_place = 43,
  dft_not_in_place = 44,
  dft_ordered = 48,
  dft_backward_scrambled = 49,
  dft_allow = 51,
  dft_avoid = 52,
  dft_none = 53,
  dft_ccs_format = 54,  /**< X0, 0, Re X1, Im X1, ..., [X(n/2), 0] */
  dft_pack_format = 55, /**< X0, Re X1, Im X1, ..., [X(n/2)] */
  dft_perm_format = 56, /**< X0, [X(n/2)], Re X1, Im X1, ... */
  dft_cce_format = 57
};

/** The selectors of `get_scale` and `set_scale`. */
enum { dft_forward_scale = 4, dft_backward_scale = 5 };

/** The bits of `flags`. */
enum {
  dft_single_direct = 1,    /**< One contiguous transform of rank 1, on one thread. */
  dft_single_2d = 2,        /**< One transform of rank 2, on one thread. */
  dft_four_step_single = 4, /**< One transform, by the four-step route. */
  dft_inner_descriptor = 8  /**< One of the short transforms of the four-step route. */
};

/** The bit of `option_bits` that lets a transform out of place overwrite its input. */
enum { dft_destroy_input = 16 };

enum { dft_max_rank = 7, dft_name_size = 10, dft_magic = 0x544644 /* "DFT" */ };

typedef struct dft_descriptor dft_descriptor;
typedef struct dft_plan_candidate dft_plan_candidate;
typedef struct dft_4step_record dft_4step_record;

/** A dimension; or a number of transforms, with the distances between them as strides. */
typedef struct dft_dim {
  int64_t length, in_stride, out_stride;
} dft_dim;

typedef struct dft_dim_vector {
  int32_t count;
  dft_dim* items;
} dft_dim_vector;

/** Only the first `io_arg_count` arrays are used: (data) or (in, out), and for split storage
 * (re, im) or (in re, in im, out re, out im). The entry adds the offsets. */
typedef dft_status dft_compute(const dft_descriptor* descriptor, void* a, void* b, void* c,
                               void* d);

/** Transforms and scales one contiguous vector of a node's length; `out` may be `in`. For split
 * storage both point to a pair of pointers. `work` has `workspace_size` bytes. */
typedef dft_status dft_node_pass(const void* in, void* out, const dft_descriptor* node, void* work);

/** One complex transform over a node and its child, with the passes of the two. */
typedef dft_status dft_plane_driver(void* data, const int64_t* stride0, const int64_t* stride1,
                                    dft_node_pass* pass0, dft_node_pass* pass1,
                                    const dft_descriptor* node, void* work);
typedef dft_status dft_plane_driver_out(const void* in, void* out, const int64_t* in_stride0,
                                        const int64_t* in_stride1, const int64_t* out_stride0,
                                        const int64_t* out_stride1, dft_node_pass* pass0,
                                        dft_node_pass* pass1, const dft_descriptor* node,
                                        void* work);
/** One real transform over a node and its child. */
typedef dft_status dft_real_plane_driver(const void* in, void* out, const int64_t* in_stride0,
                                         const int64_t* in_stride1, const int64_t* out_stride0,
                                         const int64_t* out_stride1, const dft_descriptor* node,
                                         void* work);

/** One way to compute. Commit offers a descriptor to the candidates of its list in turn. */
struct dft_plan_candidate {
  /** Installs a plan and the compute entries, or answers why not. */
  dft_status (*try_plan)(const dft_plan_candidate* self, dft_descriptor* descriptor);
  /** Frees `plan`; null if the candidate keeps none. */
  dft_status (*release)(const dft_plan_candidate* self, dft_descriptor* descriptor);
};

/** Ends with null. */
typedef const dft_plan_candidate* const dft_candidate_list[];

/** An array of strides holds the offset of the first element, and then one stride per dimension.
 * Setting strides or changing a scale releases the plan; the other setters leave it standing, and
 * until the next commit a compute keeps to the number of transforms, the distances and the threads
 * that were committed. A number of transforms below 1 commits, and its computes touch nothing.
 * Commit and recommit answer 9 where the magnitude of the product of the lengths and the number of
 * transforms, or on either side |offset| + sum (|length| + 1) * |stride| over the dimensions and
 * the transforms (there a number and a distance), is 2^59 or more. Every term counts, stepped or
 * not: a count of 0 at a distance of 2^62 answers 9, and so does, in place, a complex output's
 * offset of 2^62.
 * Every method answers 3 and changes nothing when the descriptor, or an array or address that it
 * takes, is null; a name of 0 bytes needs no buffer. */
typedef struct dft_descriptor_methods {
  dft_status (*commit)(dft_descriptor*);
  /** Commits `committed_dims` and `committed_transforms` as they stand, from the offsets as they
   * stand. What commit refuses of them before it looks for a plan, recommit refuses with the same
   * status before it changes anything: an option out of range (2); a layout against the in-place
   * rule, an env that the core has not filled, or a node (3); more than 7 dimensions (6); a layout
   * that counts 2^59 elements or more (9). Once it looks for a plan, the standing one has been
   * released. */
  dft_status (*recommit)(dft_descriptor*);
  dft_status (*get_input_strides)(const dft_descriptor*, int64_t* strides);
  dft_status (*get_output_strides)(const dft_descriptor*, int64_t* strides);
  dft_status (*set_input_strides)(dft_descriptor*, const int64_t* strides);
  dft_status (*set_output_strides)(dft_descriptor*, const int64_t* strides);
  dft_status (*get_lengths)(const dft_descriptor*, int64_t* lengths);
  /** At most ten bytes, and no terminator. */
  dft_status (*get_name)(const dft_descriptor*, char* name, uint64_t size);
  dft_status (*set_name)(dft_descriptor*, const char* name, uint64_t size, char fill);
  dft_status (*get_scale)(const dft_descriptor*, double* scale, int32_t selector);
  /** Through the core's variadic qel_dft_dftisetvalue, a scale must be passed as a double: an
   * int gives a meaningless scale, in practice 0 or near it, and no error. */
  dft_status (*set_scale)(dft_descriptor*, double scale, int32_t selector);
  /** The configuration alone: the copy has no name, no plan and a `commit_status` of 0. */
  dft_status (*copy)(const dft_descriptor*, dft_descriptor** copy);
  dft_status (*get_input_distance)(const dft_descriptor*, int64_t* distance);
  dft_status (*get_output_distance)(const dft_descriptor*, int64_t* distance);
  dft_status (*get_transform_count)(const dft_descriptor*, int64_t* count);
  dft_status (*set_input_distance)(dft_descriptor*, int64_t distance);
  dft_status (*set_output_distance)(dft_descriptor*, int64_t distance);
  dft_status (*set_transform_count)(dft_descriptor*, int64_t count);
  /** The threads of the plan; before a commit, the limit. */
  dft_status (*get_thread_count)(const dft_descriptor*, int64_t* threads);
  /** 0 is no limit. */
  dft_status (*set_thread_limit)(dft_descriptor*, int64_t threads);
} dft_descriptor_methods;

/** The general plan is a chain of these records, a node for each committed dimension; the first
 * node is the descriptor itself. */
struct dft_descriptor {
  dft_compute *compute_forward, *compute_backward; /**< Null while uncommitted. */
  const dft_plan_candidate* plan_candidate;        /**< The owner of `plan`. */
  void* plan;
  const dft_plan_candidate* const* candidate_list;
  int32_t io_arg_count;
  uint8_t flags;
  uint32_t magic;
  int32_t commit_status;

  dft_dim_vector dims, transforms;
  int32_t rank, committed_rank;
  /** For complex data: sorted by input stride, and without items of length 1. */
  dft_dim_vector committed_dims, committed_transforms;

  void (*release_plan)(dft_descriptor*);
  void (*destroy)(dft_descriptor*);
  const dft_descriptor_methods* methods;
  dft_env* env;
  char name[dft_name_size];

  int32_t core_option_a; /**< Only carried to the nodes, like `core_option_b`. */
  int32_t forward_domain, precision;
  int64_t transform_count;
  int32_t complex_storage, real_storage, conjugate_even_storage, placement, packed_format;
  int64_t in_stride0, out_stride0; /**< Of the node's dimension. */
  int32_t core_option_b, workspace, ordering, transpose;

  int64_t node_index;
  int64_t length0; /**< Of the node's dimension. */
  void *aux_buffer_a, *aux_buffer_b;
  /** As committed. In a chain one node holds the user's scales, and the others 1. */
  double forward_scale_d, backward_scale_d;
  float forward_scale_s, backward_scale_s;
  double forward_scale, backward_scale;
  int64_t length_order; /**< floor(log2(length0)) */
  int64_t input_offset, output_offset, input_distance, output_distance;
  int32_t node_uses_engine;
  int64_t core_length_2d;

  dft_descriptor* child;
  dft_node_pass *node_pass_backward, *node_pass_forward;
  /** The core may spread one four-step transform over threads with these. */
  dft_node_pass *parallel_pass_backward, *parallel_pass_forward;
  dft_node_pass *real_pass_backward, *real_pass_forward;
  union {
    dft_plane_driver* in_place;
    dft_plane_driver_out* not_in_place;
  } driver_2d;
  dft_real_plane_driver *real_driver_2d_forward, *real_driver_2d_backward;
  /** The unscaled real transforms of the packed format. */
  dft_node_pass *real_engine_backward, *real_engine_forward;
  /** The engine's records. */
  void *spec_c, *spec_z, *spec_c_split, *spec_z_split;
  void *spec_s_real, *spec_d_real, *spec_c_scrambled, *spec_z_scrambled;
  uint64_t node_work_size, workspace_size; /**< Bytes for this node, and for any in the chain. */

  /** More than 1: that many user threads share the descriptor, and each computes every part of
   * its plan on one thread, with the bits of a commit on one thread. */
  int32_t user_threads;
  int32_t thread_count, thread_limit;
  int32_t option_bits, plan_word;
  dft_4step_record* four_step;
  void (*four_step_release)(dft_descriptor*);
  int32_t env_flag; /**< What `estimate_enabled` answered at the commit. */

  /* The core sets these on the chain: the last three on its first node only. */
  dft_descriptor* parent;
  int64_t half_length; /**< The complex values along the node's dimension. */
  int64_t total_length, total_half_length;
  int64_t buffer_length; /**< No dimension is longer. */
};

static_assert(sizeof(dft_descriptor_methods) == 160, "shared with the core");
static_assert(sizeof(dft_descriptor) == 640, "shared with the core");

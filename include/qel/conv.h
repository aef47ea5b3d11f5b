/* Convolution and correlation in one to seven dimensions. A task describes the operation once, and
 * is then executed on any number of arrays. With x and y taken as zero outside their shapes:
 *
 *   convolution  r(p) = sum of x(j) y(p - j),  for 0 <= p <= xshape + yshape - 2
 *   correlation  r(p) = sum of x(j) y(p + j),  for 1 - xshape <= p <= yshape - 1
 *   z(k) = r(start + k decimation),            for 0 <= k < zshape
 *
 * Nothing is conjugated. Shapes, strides, start and decimation have one entry for each dimension,
 * and count elements. Null strides mean a dense array with dimension 0 fastest. The strides of x
 * and y may be zero. With a negative stride the pointer is still the lowest address, where the last
 * index then lies. z must not overlap x or y.
 *
 * A task belongs to one thread at a time. */
#pragma once

#include <assert.h>

#include "qel/types.h"

/** The answer of every operation. Nothing is printed: the code is the report, and its name below
 * says the cause. An execution keeps its answer in the task's `status`. */
typedef int32_t conv_status_code;
enum {
  conv_ok = 0,
  conv_no_task_memory = -4, /**< No memory for a new task or its copy. */
  conv_null_argument = -5,  /**< A null task, or a null address of one, of a shape or of a value. */
  conv_bad_precision = -2000,       /**< Double data with single arithmetic, in one dimension. */
  conv_no_work_memory = -2001,      /**< No memory for the copies or transforms of an execution. */
  conv_unknown_edit = -2211,        /**< An edit code that names no setting. */
  conv_not_editable = -2212,        /**< An edit code of a setting that is fixed at creation. */
  conv_copy_hook_failed = -2230,    /**< The copy hook of attached data failed: no copy is made. */
  conv_release_hook_failed = -2240, /**< The release hook failed; the task is freed all the same. */
  conv_bad_rank = -2301,            /**< A rank below 1 or above 7. */
  conv_bad_start = -2302,      /**< Outside the result's positions p; or one dimension with more
                                    than 2^31 - 1 of them. */
  conv_bad_decimation = -2303, /**< Below 1, or the last p lies outside the result. */
  conv_bad_xshape = -2311,     /**< An extent of x below 1. */
  conv_bad_yshape = -2312,     /**< An extent of y below 1. */
  conv_bad_zshape = -2313,     /**< An extent of z below 1. */
  conv_bad_zstride = -2323,    /**< A stride of z of 0. */
  conv_null_x = -2331,
  conv_null_y = -2332,
  conv_null_z = -2333,
  /** The transform engine, or a Fourier transform under it, failed. */
  conv_transform_failed = -2800
};

/** Jobs. Any other value correlates too, but from a default start of 0. */
enum { conv_convolution = 1, conv_correlation = 2 };
/** Modes. All but `conv_direct` mean Fourier transforms, but in one dimension the road that the
 * transform engine takes by the lengths: direct sums where the full result has fewer than 256
 * values or the shorter operand fewer than 300, and transforms otherwise. The sums of `conv_direct`
 * have a fixed order: their bits depend on the arguments, never on an address. */
enum { conv_automatic = 0, conv_direct = 1, conv_fourier = 2 };
/** Kinds. Any other value is real. */
enum { conv_real = 1, conv_complex = 2 };
/** Precisions. Any other value is double. */
enum { conv_single = 1, conv_double = 2 };

/** What can be edited. Start and decimation take an array, the others one integer. */
enum {
  conv_edit_mode = 3,
  conv_edit_word = 4,
  conv_edit_start = 5,
  conv_edit_decimation = 6,
  conv_edit_internal_precision = 9 /**< Single data can be summed in double, and rounded once. */
};

enum { conv_max_rank = 7 };

typedef struct conv_task conv_task;
struct conv_task {
  conv_status_code status; /**< Of the last execution. A task that failed can only be deleted. */
  int32_t job, creation_word, mode, edit_word; /**< The two words are kept, but not read. */
  const int32_t* start;                        /**< Null: the first position p. */
  const int32_t* decimation;                   /**< Null: 1. */
  int32_t kind, data_precision, internal_precision, rank;
  const int32_t *xshape, *yshape, *zshape, *xstride;
  const void* x;
  /** The arrays above point here, if anywhere. */
  int32_t start_store[conv_max_rank], decimation_store[conv_max_rank], xshape_store[conv_max_rank],
      yshape_store[conv_max_rank], zshape_store[conv_max_rank], xstride_store[conv_max_rank];
  int32_t committed; /**< Set by an execution, and cleared by any edit, even a refused one. */
  /** A block from qel_serv_malloc that another party may hand to the task, with its two hooks. */
  void* attached_data;
  int32_t (*release_hook)(conv_task* task, void* data);
  int32_t (*copy_hook)(conv_task* copy, void** copy_data, void* data);
};
static_assert(offsetof(conv_task, attached_data) == 272 && sizeof(conv_task) == 296, "layout");

QEL_BEGIN_C

/* Each operation has two names. The one in mixed case only passes the call on to the core. */

/** Creates a task, with its own copy of the shapes. Their values are checked at execution. */
typedef conv_status_code conv_newtask(conv_task** task, int32_t job, int32_t creation_word,
                                      int32_t mode, int32_t kind, int32_t precision, int32_t rank,
                                      const int32_t* xshape, const int32_t* yshape,
                                      const int32_t* zshape);
conv_newtask qel_conv_avx512_kor_newtask, qel_conv_avx512_kor_NewTask;

/** The same with a fixed x, which stays the caller's. */
typedef conv_status_code conv_newtaskx(conv_task** task, int32_t job, int32_t creation_word,
                                       int32_t mode, int32_t kind, int32_t precision, int32_t rank,
                                       const int32_t* xshape, const int32_t* yshape,
                                       const int32_t* zshape, const void* x,
                                       const int32_t* xstride);
conv_newtaskx qel_conv_avx512_kor_newtaskx, qel_conv_avx512_kor_NewTaskX;

/** An independent copy. Attached data needs a copy hook. */
typedef conv_status_code conv_copytask(conv_task** copy, const conv_task* task);
conv_copytask qel_conv_avx512_kor_copytask, qel_conv_avx512_kor_CopyTask;

/** Changes one setting. */
typedef conv_status_code conv_edittask(conv_task* task, int32_t edit, const int32_t* value);
conv_edittask qel_conv_avx512_kor_edittask, qel_conv_avx512_kor_EditTask;

/** Frees the task and its attached data, even if the release hook fails, and clears `*task`. */
typedef conv_status_code conv_deletetask(conv_task** task);
conv_deletetask qel_conv_avx512_kor_deletetask, qel_conv_avx512_kor_DeleteTask;

/** Computes z. A failure leaves z as it was, but for `conv_transform_failed` when z is the whole
 * real result of one dimension at unit stride. */
typedef conv_status_code conv_exec(conv_task* task, const void* x, const int32_t* xstride,
                                   const void* y, const int32_t* ystride, void* z,
                                   const int32_t* zstride);
conv_exec qel_conv_avx512_kor_exec, qel_conv_avx512_kor_Exec;

/** The same with the task's own x. */
typedef conv_status_code conv_execx(conv_task* task, const void* y, const int32_t* ystride, void* z,
                                    const int32_t* zstride);
conv_execx qel_conv_avx512_kor_execx, qel_conv_avx512_kor_ExecX;

QEL_END_C

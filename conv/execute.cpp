// Execution of a task: defaults, checks, and the choice of a road.
#include <algorithm>

#include "conv/roads.h"

namespace qel::conv {
namespace {

/// The arguments of one execution.
struct arrays {
  const void* x;
  // Null strides stand for a dense array, here and for y and z.
  const int32_t* xstride;
  const void* y;
  const int32_t* ystride;
  void* z;
  const int32_t* zstride;
};

/// Where z lies in one dimension of the full result.
struct window {
  // `first` counts from element 0 of the full result, not from the caller's start.
  index first, decimation, size, full_size;
};

window window_of(const conv_task& task, int d) {
  // Lags run from 1 - xshape to yshape - 1. With 3 elements in x and 5 in y, the earliest is -2
  // and the full result has 5 + 2 = 7 elements. A correlation's start is a lag, so start 0 becomes
  // first = 2, while its default of -2 becomes first = 0. A convolution's start is already a
  // position.
  const index earliest_lag = 1 - index{task.xshape[d]};
  const index default_start = task.job == conv_correlation ? earliest_lag : 0;
  const index start = task.start ? task.start[d] : default_start;
  return {.first = task.job == conv_convolution ? start : start - earliest_lag,
          .decimation = task.decimation ? task.decimation[d] : 1,
          .size = task.zshape[d],
          .full_size = task.yshape[d] - earliest_lag};
}

// The sizes are tested before window_of derives anything from them, and the first failing test
// decides the status.
conv_status_code check_dimension(const conv_task& task, const arrays& data, int d) {
  if (task.xshape[d] < 1) return conv_bad_xshape;
  if (task.yshape[d] < 1) return conv_bad_yshape;
  if (task.zshape[d] < 1) return conv_bad_zshape;
  // A zero stride would put several results on one element. It is refused for z alone: x and y may
  // repeat an element.
  if (data.zstride && data.zstride[d] == 0) return conv_bad_zstride;
  const auto [first, decimation, size, full_size] = window_of(task, d);
  if (first < 0 || first >= full_size) return conv_bad_start;
  if (task.rank == 1 && full_size > INT32_MAX) return conv_bad_start;  // The engine's limit.
  // The last wanted element must exist too. Of 7 elements, first 2 and size 3 allow decimation 2,
  // which ends at 6, but not 3, which would end at 8.
  if (decimation < 1 || first + (size - 1) * decimation >= full_size) return conv_bad_decimation;
  return conv_ok;
}

/// One dimension is checked array by array.
conv_status_code check_line(const conv_task& task, const arrays& data) {
  // In one dimension this combination is refused. In several, run_kind computes double data in
  // double whatever the internal precision.
  if (task.data_precision != conv_single && task.internal_precision == conv_single)
    return conv_bad_precision;
  if (!data.x) return conv_null_x;
  // Tested here as well as in check_dimension, so that a bad x shape is reported ahead of a null
  // y.
  if (task.xshape[0] < 1) return conv_bad_xshape;
  if (!data.y) return conv_null_y;
  if (task.yshape[0] < 1) return conv_bad_yshape;
  if (!data.z) return conv_null_z;
  return check_dimension(task, data, 0);
}

// Dimensions from `rank` on stay zero. The rank must not exceed conv_max_rank, or the copy would
// run past the array.
extents widened(int rank, const int32_t* values) {
  extents wide{};
  std::copy_n(values, rank, wide.begin());
  return wide;
}

conv_status_code check_box(const conv_task& task, const arrays& data) {
  // This has to come first, because the rank bounds the loops below and the fixed arrays that
  // `widened` fills.
  if (task.rank < 1 || task.rank > conv_max_rank) return conv_bad_rank;
  if (!data.x) return conv_null_x;
  if (!data.y) return conv_null_y;
  if (!data.z) return conv_null_z;
  for (int d = 0; d < task.rank; ++d)
    if (const conv_status_code status = check_dimension(task, data, d)) return status;
  // Zero strides make any shape cheap to ask for.
  for (const int32_t* shape : {task.xshape, task.yshape, task.zshape})
    if (element_count(task.rank, widened(task.rank, shape)) < 0) return conv_no_work_memory;
  return conv_ok;
}

// The caller's pointer follows the BLAS convention: it names the lowest address, even if a stride
// is negative. Each such dimension moves the origin to its far end, so 4 elements at stride -2
// have element 0 at offset 6.
template <class T>
box<T> view_of(T* lowest, int rank, const int32_t* shape, const int32_t* stride) {
  box<T> view{lowest, rank, widened(rank, shape), {}};
  // Without strides the array is packed by its own shape: 3 by 4 elements get strides 1 and 3.
  view.stride = stride ? widened(rank, stride) : dense_strides(rank, view.shape);
  for (int d = 0; d < rank; ++d)
    view.origin = blas_vector(view.origin, view.shape[d], view.stride[d]).data;
  return view;
}

// T is the type of the data and A that of the sums. The arguments must have passed the checks,
// since nothing is tested again here.
template <class T, class A>
conv_status_code run_in(const conv_task& task, const arrays& data) {
  problem<T> work{.kind = task.job == conv_convolution ? job::convolution : job::correlation,
                  .x = view_of(static_cast<const T*>(data.x), task.rank, task.xshape, data.xstride),
                  .y = view_of(static_cast<const T*>(data.y), task.rank, task.yshape, data.ystride),
                  .z = view_of(static_cast<T*>(data.z), task.rank, task.zshape, data.zstride),
                  .first = {},
                  .decimation = {}};
  for (int d = 0; d < task.rank; ++d) {
    const window wanted = window_of(task, d);
    work.first[d] = wanted.first;
    work.decimation[d] = wanted.decimation;
  }
  // Direct mode serves any rank. Every other mode goes by the rank, as the engine handles one
  // dimension only.
  if (task.mode == conv_direct) return by_direct_sums<T, A>(work);
  return task.rank == 1 ? by_engine<T, A>(work) : by_fourier<T, A>(work);
}

// The internal precision matters just for single data; double data is summed in double.
template <class Single, class Double>
conv_status_code run_kind(const conv_task& task, const arrays& data) {
  if (task.data_precision != conv_single) return run_in<Double, Double>(task, data);
  return task.internal_precision == conv_single ? run_in<Single, Single>(task, data)
                                                : run_in<Single, Double>(task, data);
}

// Checks finish before any view is built, so a rejected call leaves z untouched.
conv_status_code run(const conv_task& task, const arrays& data) {
  const conv_status_code status = task.rank == 1 ? check_line(task, data) : check_box(task, data);
  if (status != conv_ok) return status;
  return task.kind == conv_complex ? run_kind<cfloat, cdouble>(task, data)
                                   : run_kind<float, double>(task, data);
}

}  // namespace
}  // namespace qel::conv

conv_status_code qel_conv_avx512_kor_exec(conv_task* task, const void* x, const int32_t* xstride,
                                          const void* y, const int32_t* ystride, void* z,
                                          const int32_t* zstride) {
  if (!task) return conv_null_argument;
  // A failure sticks: once an execution has stored one, later calls return it without looking at
  // their arguments.
  if (task->status != conv_ok) return task->status;
  // Set before the checks, so it stays set even if the execution fails.
  task->committed = 1;
  return task->status = qel::conv::run(*task, {x, xstride, y, ystride, z, zstride});
}

// Runs with the x and the strides kept in the task.
conv_status_code qel_conv_avx512_kor_execx(conv_task* task, const void* y, const int32_t* ystride,
                                           void* z, const int32_t* zstride) {
  // Needed here too, because the task is read for x before the other function can test it.
  if (!task) return conv_null_argument;
  return qel_conv_avx512_kor_exec(task, task->x, task->xstride, y, ystride, z, zstride);
}

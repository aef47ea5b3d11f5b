// The life of a task: creation, copy, edits and deletion.
#include <algorithm>

#include "qel/conv.h"
#include "support/buffer.h"

namespace {

using task_owner = qel::heap_buffer<conv_task>;
constexpr int32_t task_alignment = 4096;
// Splits the refusals in edittask: 0 or 20 gives conv_unknown_edit, while a number from 1 to 19
// that has no case there gives conv_not_editable.
constexpr int32_t last_known_edit = 19;

/// Copies `values`, if there are any, into one of the task's stores. A rank that is too large for
/// it is refused at execution.
const int32_t* keep(const int32_t* values, int32_t rank, int32_t (&store)[conv_max_rank]) {
  if (!values) return nullptr;
  // The clamp keeps the copy inside the store whatever the rank says: a rank of -1 copies nothing,
  // and one above conv_max_rank copies only the first conv_max_rank values.
  std::copy_n(values, std::clamp<int32_t>(rank, 0, conv_max_rank), store);
  return store;
}

/// A record like `model`, which owns its arrays.
task_owner clone(const conv_task& model) {
  task_owner task(1, task_alignment);
  if (!task) return task;
  // This also copies the model's array pointers, so each one must then be redirected into the new
  // record's own store; otherwise the copy would go on pointing at arrays of the model or its
  // caller. A null pointer stays null.
  task[0] = model;
  task->start = keep(model.start, model.rank, task->start_store);
  task->decimation = keep(model.decimation, model.rank, task->decimation_store);
  task->xshape = keep(model.xshape, model.rank, task->xshape_store);
  task->yshape = keep(model.yshape, model.rank, task->yshape_store);
  task->zshape = keep(model.zshape, model.rank, task->zshape_store);
  task->xstride = keep(model.xstride, model.rank, task->xstride_store);
  return task;
}

}  // namespace

conv_status_code qel_conv_avx512_kor_newtask(conv_task** task, int32_t job, int32_t creation_word,
                                             int32_t mode, int32_t kind, int32_t precision,
                                             int32_t rank, const int32_t* xshape,
                                             const int32_t* yshape, const int32_t* zshape) {
  return qel_conv_avx512_kor_newtaskx(task, job, creation_word, mode, kind, precision, rank, xshape,
                                      yshape, zshape, nullptr, nullptr);
}

conv_status_code qel_conv_avx512_kor_newtaskx(conv_task** task, int32_t job, int32_t creation_word,
                                              int32_t mode, int32_t kind, int32_t precision,
                                              int32_t rank, const int32_t* xshape,
                                              const int32_t* yshape, const int32_t* zshape,
                                              const void* x, const int32_t* xstride) {
  if (!task || !xshape || !yshape || !zshape) return conv_null_argument;
  // The model only borrows the caller's arrays. Since copytask clones it, the shapes and strides
  // need not outlive this call, whereas x is carried over as a bare pointer.
  conv_task model{};
  model.job = job;
  model.creation_word = creation_word;
  model.mode = mode;
  model.kind = kind;
  model.data_precision = model.internal_precision = precision;
  model.rank = rank;
  model.xshape = xshape;
  model.yshape = yshape;
  model.zshape = zshape;
  model.xstride = xstride;
  model.x = x;
  return qel_conv_avx512_kor_copytask(task, &model);
}

conv_status_code qel_conv_avx512_kor_copytask(conv_task** copy, const conv_task* task) {
  if (!copy || !task) return conv_null_argument;
  if (task->status != conv_ok) return task->status;
  task_owner twin = clone(*task);
  if (!twin) return conv_no_task_memory;
  if (task->attached_data) {
    // The twin still holds the source's attached pointer at this point, so the hook gets the
    // address of that field and can replace it. A missing hook or a nonzero return fails the copy;
    // the owner then frees the twin, and *copy is left unwritten.
    if (!task->copy_hook || task->copy_hook(twin.data(), &twin->attached_data, task->attached_data))
      return conv_copy_hook_failed;
    twin->status = conv_ok;
  }
  *copy = twin.release();
  return conv_ok;
}

conv_status_code qel_conv_avx512_kor_edittask(conv_task* task, int32_t edit, const int32_t* value) {
  if (!task) return conv_null_argument;
  if (task->status != conv_ok) return task->status;
  // Cleared ahead of the remaining checks, so an edit that is refused below also leaves the task
  // uncommitted.
  task->committed = 0;
  if (!value) return conv_null_argument;
  switch (edit) {
    case conv_edit_mode: task->mode = *value; break;
    case conv_edit_word: task->edit_word = *value; break;
    case conv_edit_start: task->start = keep(value, task->rank, task->start_store); break;
    case conv_edit_decimation:
      task->decimation = keep(value, task->rank, task->decimation_store);
      break;
    case conv_edit_internal_precision: task->internal_precision = *value; break;
    default: return edit < 1 || edit > last_known_edit ? conv_unknown_edit : conv_not_editable;
  }
  return conv_ok;
}

conv_status_code qel_conv_avx512_kor_deletetask(conv_task** task) {
  if (!task) return conv_null_argument;
  const task_owner doomed = task_owner::adopt(*task);
  bool released = true;
  if (doomed && doomed->attached_data) {
    // The hook is given the record and its data, so it runs before either is freed. A missing hook
    // counts as a failure, yet the data and the record are still released and the caller's pointer
    // is cleared.
    released = doomed->release_hook && doomed->release_hook(*task, doomed->attached_data) == 0;
    qel_serv_free(doomed->attached_data);
  }
  *task = nullptr;
  return released ? conv_ok : conv_release_hook_failed;
}

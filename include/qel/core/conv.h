/* What convolutions need of qel_core, beside memory and the transforms of qel/core/dfti.h. */
#pragma once

#include "qel/conv.h"

QEL_BEGIN_C

typedef void (*conv_thread_callback)(int32_t thread, int32_t threads, void* context);

/** Runs the callback once on each thread of a team, and waits for all. */
void qel_conv_do_parallel(conv_thread_callback callback, void* context);

/** The core's task interface, to which the names in mixed case lead. */
conv_newtask qel_conv_newtask;
conv_newtaskx qel_conv_newtaskx;
conv_copytask qel_conv_copytask;
conv_edittask qel_conv_edittask;
conv_deletetask qel_conv_deletetask;
conv_exec qel_conv_exec;
conv_execx qel_conv_execx;

/** The seven task operations as a table, for the library and the core, which pass them on to each
 * other: X(name in lower case, name in mixed case, parameters, arguments). */
#define QEL_CONV_OPERATIONS(X)                                                                    \
  X(newtask, NewTask,                                                                             \
    (conv_task * *task, int32_t job, int32_t word, int32_t mode, int32_t kind, int32_t precision, \
     int32_t rank, const int32_t* xshape, const int32_t* yshape, const int32_t* zshape),          \
    (task, job, word, mode, kind, precision, rank, xshape, yshape, zshape))                       \
  X(newtaskx, NewTaskX,                                                                           \
    (conv_task * *task, int32_t job, int32_t word, int32_t mode, int32_t kind, int32_t precision, \
     int32_t rank, const int32_t* xshape, const int32_t* yshape, const int32_t* zshape,           \
     const void* x, const int32_t* xstride),                                                      \
    (task, job, word, mode, kind, precision, rank, xshape, yshape, zshape, x, xstride))           \
  X(copytask, CopyTask, (conv_task * *copy, const conv_task* task), (copy, task))                 \
  X(edittask, EditTask, (conv_task * task, int32_t edit, const int32_t* value),                   \
    (task, edit, value))                                                                          \
  X(deletetask, DeleteTask, (conv_task * *task), (task))                                          \
  X(exec, Exec,                                                                                   \
    (conv_task * task, const void* x, const int32_t* xstride, const void* y,                      \
     const int32_t* ystride, void* z, const int32_t* zstride),                                    \
    (task, x, xstride, y, ystride, z, zstride))                                                   \
  X(execx, ExecX,                                                                                 \
    (conv_task * task, const void* y, const int32_t* ystride, void* z, const int32_t* zstride),   \
    (task, y, ystride, z, zstride))

QEL_END_C

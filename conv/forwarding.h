// The seven task operations as a table, for the two libraries that pass them on to each other.
#pragma once

#include "qel/core/conv.h"

/// X(name in lower case, name in mixed case, parameters, arguments)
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

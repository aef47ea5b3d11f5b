/* The threads that qel_core lends to the neural-network primitives. */
#pragma once

#include "qel/types.h"

QEL_BEGIN_C

typedef void (*dnn_thread_callback)(int32_t thread, int32_t threads, void* frame);

typedef struct dnn_threading_table {
  /** How many threads `run` would use now. */
  int32_t (*thread_count)(void);
  /** Calls `callback` once on every thread, all at the same time, and waits for them. */
  void (*run)(dnn_thread_callback callback, void* frame);
  /** Inside a callback: returns when every thread of that run has arrived. */
  void (*barrier)(void);
  /** Nonzero when several threads may share one work item, and so wait for each other. */
  int32_t (*can_share_work)(void);
} dnn_threading_table;

/** The table belongs to the core: fetch it before each use. */
const dnn_threading_table* qel_dnn_getTtl_F32(void);
const dnn_threading_table* qel_dnn_getTtl_F64(void);

QEL_END_C

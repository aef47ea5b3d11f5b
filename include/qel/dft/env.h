/* The statuses of the Fourier transforms, and the services that the core lends them. */
#pragma once

#include <assert.h>

#include "qel/types.h"

typedef int32_t dft_status;

enum {
  dft_ok = 0,
  dft_out_of_memory = 1,
  dft_invalid_configuration = 2,
  dft_inconsistent_configuration = 3,
  dft_unimplemented = 6,
  dft_internal_error = 7,
  dft_length_too_large = 9,
  /* The answers of a candidate, or of the four-step set-up, that does not apply. */
  dft_not_applicable = 100,
  dft_engine_not_applicable = 101,
  dft_no_split = 102
};

/** The barrier of a team: two counters on different cache lines, equal when a run starts. */
typedef struct dft_team {
  uint64_t arrival_count, gap_a[7];
  uint64_t release_mark, gap_b[7];
} dft_team;

typedef dft_status dft_worker(int64_t index, int64_t count, void* context);
typedef dft_status dft_team_worker(dft_team* team, int64_t index, int64_t count, void* context);
typedef dft_status dft_bundle_worker(dft_team* team, int64_t task_count, int64_t task,
                                     int64_t team_size, int64_t team_rank, void* context);

/* A run returns when all its workers have, with the first nonzero status. Runs may nest. */

/** Calls the worker once for each index below `count`, on as many threads as there are. */
typedef dft_status dft_task_run(int64_t count, dft_worker* worker, void* context);
/** The workers run at the same time. There may be fewer than `threads`, as in a nested run: the
 * count that a worker receives is the true one. */
typedef dft_status dft_team_run(int64_t threads, dft_team_worker* worker, void* context);
/** Either one task, whose members share out all the bundles; or a task and a team for each. */
typedef dft_status dft_bundle_run(int64_t threads, int64_t bundles, dft_bundle_worker* worker,
                                  void* context);

/** One record for the process, reached through any descriptor. The core fills it, but for
 * `cache_size`, which has a default. */
typedef struct dft_env {
  int32_t (*estimate_enabled)(void); /**< Nonzero: small problems get fewer threads. */
  void* unused_a;
  int32_t (*default_threads)(void);
  int32_t (*small_thread_count)(void); /**< The threads that share a cache, at least 1. */
  int32_t (*batch_count)(void);        /**< How many such groups there are, at least 1. */
  int64_t (*cache_size)(void);         /**< In bytes. */
  dft_task_run *parallel_run_a, *parallel_run_b;
  dft_team_run *parallel_run_c, *parallel_run_d;
  dft_bundle_run* parallel_run_bundles;
  void* unused_b;
  int32_t (*single_thread_query)(void); /**< Nonzero: every thread limit becomes 1. */
} dft_env;

static_assert(sizeof(dft_team) == 128 && sizeof(dft_env) == 104, "shared with the core");

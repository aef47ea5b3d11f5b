/*
 * Runs a callback, with its context, on `team_size()` threads.
 */
#include "core/threads/team.h"
#include "qel/core/conv.h"

void qel_conv_do_parallel(conv_thread_callback callback, void* context) {
  qel::core::run_team(qel::core::team_size(), callback, context);
}

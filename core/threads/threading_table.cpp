/*
 * Hands out one constant table, the same from both getters, whose entries run a callback on the
 * core's own teams, sized anew at each run.
 */
#include "qel/core/threading_table.h"

#include "core/control.h"
#include "core/threads/team.h"

namespace {

using namespace qel::core;

constexpr dnn_threading_table table{
    .thread_count = team_size,
    .run = [](dnn_thread_callback callback,
              void* frame) { run_team(team_size(), callback, frame); },
    .barrier = team_barrier,
    .can_share_work = []() -> int32_t { return settings.share_work; },
};

}  // namespace

const dnn_threading_table* qel_dnn_getTtl_F32() { return &table; }
const dnn_threading_table* qel_dnn_getTtl_F64() { return &table; }

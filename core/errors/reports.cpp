// Bad arguments and failed allocations: printed, or kept while a report_log lives.
#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <optional>
#include <utility>

#ifndef _WIN32
#include <pthread.h>
#endif

#include "core/control.h"
#include "core/threads/fork_safe_mutex.h"
#include "qel/core/services.h"

namespace qel::core {
namespace {

constinit fork_safe_mutex mutex;
constinit std::optional<std::vector<report>> kept;

// Held by the forking thread across a fork, so that the child never inherits it locked by a thread
// that the fork did not copy.
#ifndef _WIN32
[[maybe_unused]] const bool fork_guarded =
    pthread_atfork([] { mutex.hold_for_fork(); }, [] { mutex.release_after_fork(); },
                   [] { mutex.release_after_fork(); }) == 0;
#endif

bool keep(const report& r) {
  const std::lock_guard lock(mutex);
  if (kept) kept->push_back(r);
  return kept.has_value();
}

}  // namespace

report_log::report_log() {
  const std::lock_guard lock(mutex);
  kept.emplace();
}

report_log::~report_log() {
  const std::lock_guard lock(mutex);
  kept.reset();
}

std::vector<report> report_log::take() {
  const std::lock_guard lock(mutex);
  return std::exchange(*kept, {});
}

}  // namespace qel::core

using namespace qel::core;

int32_t qel_serv_check_ptr(const void* block, const char* routine) {
  if (!block) keep({report::out_of_memory, routine});
  return !block;
}

int32_t qel_serv_check_ptr_and_warn(const void* block, const char* routine) {
  if (!block && !keep({report::out_of_memory, routine}))
    std::fprintf(stderr, "QEL warning: not enough memory in %s.\n", routine);
  return !block;
}

void qel_serv_xerbla(const char* routine, const int64_t* position, int32_t length) {
  if (!keep({report::bad_argument, std::string(routine, length), *position}))
    std::fprintf(stderr, "QEL error: argument %" PRId64 " of %.*s is invalid.\n", *position, length,
                 routine);
}

// Bad arguments and failed allocations: printed, or kept while a report_log lives.
#include <array>
#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#ifndef _WIN32
#include <pthread.h>
#endif

#include "core/control.h"
#include "core/threads/fork_safe_mutex.h"
#include "qel/core/services.h"

namespace qel::core {
namespace {

fork_safe_mutex mutex;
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

namespace {

// The arguments of the routines that report through qel_serv_xerbla, by the name without its
// element letter, so that a report names the one at fault.
struct argument_list {
  std::string_view stem;
  std::array<std::string_view, 20> names;
};
constexpr argument_list known_arguments[] = {
    {"GETRS", {"TRANS", "N", "NRHS", "A", "LDA", "IPIV", "B", "LDB", "INFO"}},
    {"LASCL", {"TYPE", "KL", "KU", "CFROM", "CTO", "M", "N", "A", "LDA", "INFO"}},
    {"LASD3", {"NL", "NR",   "SQRE", "K",    "D",   "Q",     "LDQ",  "DSIGMA", "U", "LDU",
               "U2", "LDU2", "VT",   "LDVT", "VT2", "LDVT2", "IDXC", "CTOT",   "Z", "INFO"}}};

std::string_view argument_name(std::string_view routine, std::int64_t position) {
  if (routine.empty() || position < 1) return {};
  for (const argument_list& list : known_arguments)
    if (routine.substr(1) == list.stem && position <= std::int64_t(list.names.size()))
      return list.names[std::size_t(position - 1)];
  return {};
}

}  // namespace

void qel_serv_xerbla(const char* routine, const int64_t* position, int32_t length) {
  const std::string name(routine, length);
  if (keep({report::bad_argument, name, *position})) return;
  const std::string_view argument = argument_name(name, *position);
  if (argument.empty())
    std::fprintf(stderr, "QEL error: argument %" PRId64 " of %s is invalid.\n", *position,
                 name.c_str());
  else
    std::fprintf(stderr, "QEL error: argument %" PRId64 " (%.*s) of %s is invalid.\n", *position,
                 int(argument.size()), argument.data(), name.c_str());
}

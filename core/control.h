// The levers of the stand-in core, for tests and benchmarks. The library never includes this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qel/types.h"

namespace qel::core {

// Memory. Both allocators count together.

/// Refuses `count` requests, starting with the n-th from now (n >= 1).
void refuse_allocations(std::int64_t n, std::int64_t count = 1);
/// Ends the refusals, and tells how many requests were refused.
std::int64_t allow_allocations();
/// Requests so far, granted or not.
std::int64_t allocation_requests();
std::int64_t live_blocks();

/// One call to an allocator: a request, with the block it got (null if refused), or a release.
struct memory_event {
  enum kind_type { request, release } kind;
  std::size_t bytes = 0;  ///< Of a request.
  std::int32_t alignment = 0;
  const void* block = nullptr;

  bool operator==(const memory_event&) const = default;
};

/// Keeps the calls to both allocators made during its life, in their order.
class memory_log {
 public:
  memory_log();
  ~memory_log();
  memory_log(const memory_log&) = delete;
  memory_log& operator=(const memory_log&) = delete;

  /// The calls since the last one.
  std::vector<memory_event> take();
};

// Errors.

struct report {
  enum kind_type { bad_argument, out_of_memory } kind;
  std::string routine;
  std::int64_t position = 0;  ///< Of the bad argument.

  bool operator==(const report&) const = default;
};

/// Keeps the reports made during its life, which are then not printed.
class report_log {
 public:
  report_log();
  ~report_log();
  report_log(const report_log&) = delete;
  report_log& operator=(const report_log&) = delete;

  /// The reports since the last call.
  std::vector<report> take();
};

// Threads and processor. Change these only while no other thread is in the library.

struct settings_type {
  int threads = 0;  ///< The size of a team; 0 leaves it to OpenMP.
  bool share_work = true;
  std::int32_t cpu_path = 6;
  bool later_processor = false;
};

extern settings_type settings;

/// How often the library has asked whether it runs on the later processor.
std::int64_t later_processor_queries();

/// Other settings for the length of a scope: `core::scoped_settings three({.threads = 3})`.
class scoped_settings {
 public:
  explicit scoped_settings(settings_type others) : saved_(settings) { settings = others; }
  ~scoped_settings() { settings = saved_; }
  scoped_settings(const scoped_settings&) = delete;
  scoped_settings& operator=(const scoped_settings&) = delete;

 private:
  settings_type saved_;
};

}  // namespace qel::core

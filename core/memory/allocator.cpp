// Both allocators: aligned blocks cut from malloc, with a small pool of large ones.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif
#ifndef _WIN32
#include <pthread.h>
#endif
#include "core/control.h"
#include "core/threads/fork_safe_mutex.h"
#include "core/threads/team.h"
#include "qel/core/services.h"
#include "support/sanitizer.h"

#if QEL_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace qel::core {
namespace {

constexpr std::size_t max_alignment = std::size_t{4} << 20;
constexpr std::size_t max_request = std::size_t{1} << 46;

/// Memory from malloc, or mapped from the kernel, of which one aligned block is cut.
struct region {
  char* base = nullptr;
  std::size_t size = 0;
  bool mapped = false;
};

enum class allocator { work, heap };

/// Stands just before each block.
struct header {
  region home;
  allocator owner;
};

/// Keeps the latest large regions, whose pages are mapped already: a level-3 call asks for
/// megabytes, and would otherwise spend its time in page faults.
class region_pool {
 public:
  region obtain(std::size_t size) {
    if (shun_malloc()) return map(size);
    if (pooled(size)) {
      const std::lock_guard lock(mutex_);
      const auto fits = [&](region r) { return size <= r.size && r.size / 2 <= size; };
      if (const auto idle = std::find_if(idle_.begin(), idle_.end(), fits); idle != idle_.end())
        return std::exchange(*idle, {});
    }
    const region fresh{static_cast<char*>(std::malloc(size)), size};
    if (fresh.base) prefer_huge_pages(fresh);
    return fresh;
  }

  /// Across a fork.
  void hold_for_fork() { mutex_.hold_for_fork(); }
  void release_after_fork() { mutex_.release_after_fork(); }

  void give_back(region r) {
    if (r.mapped) return unmap(r);
    if (pooled(r.size)) {
      // It goes to the front, and pushes the others back as far as the first gap.
      const std::lock_guard lock(mutex_);
      for (auto slot = idle_.begin(); slot != idle_.end() && r.base; ++slot) std::swap(*slot, r);
    }
    std::free(r.base);
  }

 private:
  static bool pooled([[maybe_unused]] std::size_t size) {
#if QEL_ADDRESS_SANITIZER
    return false;  // Reuse would hide a use after free.
#else
    return size >= (std::size_t{128} << 10) && size <= (std::size_t{128} << 20);
#endif
  }

  /// AddressSanitizer's allocator does not hold its own locks across a fork, so that in the child
  /// malloc may wait forever for a lock that another thread of the parent held. There the child
  /// maps its regions from the kernel; what it releases of the parent's still goes to free.
  static bool shun_malloc() {
#if QEL_ADDRESS_SANITIZER && defined(__linux__)
    return in_forked_child();
#else
    return false;
#endif
  }

  static region map([[maybe_unused]] std::size_t size) {
#ifdef __linux__
    void* const base =
        mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base != MAP_FAILED) return {static_cast<char*>(base), size, true};
#endif
    return {};
  }

  static void unmap([[maybe_unused]] region r) {
#if QEL_ADDRESS_SANITIZER
    ASAN_UNPOISON_MEMORY_REGION(r.base, r.size);
#endif
#ifdef __linux__
    munmap(r.base, r.size);
#endif
  }

  static void prefer_huge_pages([[maybe_unused]] region r) {
#ifdef __linux__
    constexpr std::size_t huge_page = std::size_t{2} << 20;
    const std::size_t lead = -reinterpret_cast<std::uintptr_t>(r.base) % huge_page;
    if (r.size >= lead + huge_page)
      madvise(r.base + lead, (r.size - lead) / huge_page * huge_page, MADV_HUGEPAGE);
#endif
  }

  fork_safe_mutex mutex_;
  std::array<region, 16> idle_;
};

region_pool pool;
constinit std::atomic<std::int64_t> requests, live, refused;
constinit std::atomic<std::int64_t> first_refused, last_refused;

fork_safe_mutex log_mutex;
std::optional<std::vector<memory_event>> log;

#ifndef _WIN32
// fork() copies each lock as another thread may hold it, and that thread does not exist in the
// child, which would then wait forever at its next allocation. So the forking thread takes the
// allocators' locks before the fork, as the C library does for malloc, and parent and child release
// them after it. Meanwhile that thread alone may still allocate, from the atfork handlers that run
// inside these.
void hold_locks() {
  log_mutex.hold_for_fork();
  pool.hold_for_fork();
}

void release_locks() {
  pool.release_after_fork();
  log_mutex.release_after_fork();
}

[[maybe_unused]] const bool fork_guarded =
    pthread_atfork(hold_locks, release_locks, release_locks) == 0;
#endif

void note(memory_event event) {
  const std::lock_guard lock(log_mutex);
  if (log) log->push_back(event);
}

bool refuse_request() {
  const std::int64_t number = ++requests;
  if (number < first_refused || number > last_refused) return false;
  ++refused;
  return true;
}

/// Lets AddressSanitizer see the block's true ends, inside the slack of its region.
void fence([[maybe_unused]] region home, [[maybe_unused]] char* block,
           [[maybe_unused]] std::size_t bytes) {
#if QEL_ADDRESS_SANITIZER
  std::memset(block, 0xff, std::min<std::size_t>(bytes, 1 << 20));  // NaN, for who reads it unset.
  ASAN_POISON_MEMORY_REGION(home.base, block - home.base);
  ASAN_POISON_MEMORY_REGION(block + bytes, home.base + home.size - (block + bytes));
#endif
}

void* cut_block(std::size_t bytes, std::int32_t wanted_alignment, allocator owner) {
  const std::size_t alignment = std::max(wanted_alignment, 16);
  if (refuse_request() || bytes > max_request) return nullptr;
  if (alignment > max_alignment || !std::has_single_bit(alignment)) return nullptr;

  const region home = pool.obtain(sizeof(header) + alignment + bytes);
  if (!home.base) return nullptr;
  char* block = home.base + sizeof(header);
  block += -reinterpret_cast<std::uintptr_t>(block) & (alignment - 1);
  reinterpret_cast<header*>(block)[-1] = {home, owner};
  fence(home, block, bytes);
  ++live;
  return block;
}

void* obtain(std::size_t bytes, std::int32_t alignment, allocator owner) {
  void* const block = cut_block(bytes, alignment, owner);
  note({memory_event::request, bytes, alignment, block});
  return block;
}

void release(void* block, allocator owner) {
  note({.kind = memory_event::release, .block = block});
  if (!block) return;
  const header* front = static_cast<header*>(block) - 1;
#if QEL_ADDRESS_SANITIZER
  ASAN_UNPOISON_MEMORY_REGION(front, sizeof(header));
#endif
  if (front->owner != owner) {
    std::fputs("qel_core: a block was released to the wrong allocator\n", stderr);
    std::abort();
  }
  --live;
  pool.give_back(front->home);
}

}  // namespace

void refuse_allocations(std::int64_t n, std::int64_t count) {
  refused = 0;
  first_refused = requests + n;
  last_refused = first_refused + std::min(count, INT64_MAX / 2) - 1;
}

std::int64_t allow_allocations() {
  last_refused = 0;
  return refused.exchange(0);
}

std::int64_t allocation_requests() { return requests; }
std::int64_t live_blocks() { return live; }

memory_log::memory_log() {
  const std::lock_guard lock(log_mutex);
  log.emplace();
}

memory_log::~memory_log() {
  const std::lock_guard lock(log_mutex);
  log.reset();
}

std::vector<memory_event> memory_log::take() {
  const std::lock_guard lock(log_mutex);
  return std::exchange(*log, {});
}

}  // namespace qel::core

using namespace qel::core;

void* qel_serv_allocate(size_t bytes, int32_t alignment) {
  return obtain(bytes, alignment, allocator::work);
}
void qel_serv_deallocate(void* block) { release(block, allocator::work); }

void* qel_serv_malloc(size_t bytes, int32_t alignment) {
  return obtain(bytes, alignment, allocator::heap);
}
void qel_serv_free(void* block) { release(block, allocator::heap); }

void* qel_serv_calloc(size_t count, size_t size, int32_t alignment) {
  size_t bytes = 0;
  if (__builtin_mul_overflow(count, size, &bytes)) return nullptr;
  void* block = qel_serv_malloc(bytes, alignment);
  return block ? std::memset(block, 0, bytes) : nullptr;
}

// Code memory, as pages straight from the system.
#include <algorithm>
#include <cstring>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include "core/jit/control.h"
#include "qel/core/jit.h"

namespace qel::core {
namespace {

// Mappings begin on a page boundary, so an alignment up to this needs no work of its own;
// qel_serv_jit_alloc answers null for a larger one.
constexpr std::int32_t page_bytes = 4096;

// The system rounds every length up to whole pages.
#ifdef _WIN32
void* map_pages(size_t bytes) {
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}
// MEM_RELEASE demands a size of zero and gives back the whole reservation, so the length goes
// unused.
void unmap_pages(void* area, size_t) { VirtualFree(area, 0, MEM_RELEASE); }
bool protect_pages(void* area, size_t bytes, bool executable) {
  DWORD before;
  return VirtualProtect(area, bytes, executable ? PAGE_EXECUTE_READ : PAGE_READWRITE, &before) &&
         FlushInstructionCache(GetCurrentProcess(), area, bytes);
}
#else
void* map_pages(size_t bytes) {
  void* area = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap reports failure as MAP_FAILED, which is not null, while qel_serv_jit_alloc counts areas
  // by a test for null.
  return area == MAP_FAILED ? nullptr : area;
}
void unmap_pages(void* area, size_t bytes) { munmap(area, bytes); }
bool protect_pages(void* area, size_t bytes, bool executable) {
  // Pages are writable or executable, not both, so code must be written before the switch.
  return mprotect(area, bytes, PROT_READ | (executable ? PROT_EXEC : PROT_WRITE)) == 0;
}
#endif

struct bookkeeping {
  std::int64_t to_grant, to_refuse, refused, live_areas;
  int registered;
  char latest_name[64];

  bool refuses_call() {
    // With n = 3 and count = 2, to_grant starts at 2: calls one and two pass, three and four are
    // refused, and to_refuse is then 0, so the fifth passes. Allocation and protection calls share
    // the count.
    if (to_refuse == 0 || to_grant-- > 0) return false;
    --to_refuse, ++refused;
    return true;
  }
};

constinit thread_local bookkeeping books{};

}  // namespace

void refuse_code_services(std::int64_t n, std::int64_t count) {
  books.to_grant = n - 1, books.to_refuse = count, books.refused = 0;
}

std::int64_t allow_code_services() {
  books.to_refuse = 0;
  return std::exchange(books.refused, 0);
}

std::int64_t live_code_areas() { return books.live_areas; }

registrations take_registrations() {
  const int count = std::exchange(books.registered, 0);
  return {count, count == 0 ? "" : books.latest_name};
}

}  // namespace qel::core

using namespace qel::core;

void* qel_serv_jit_alloc(size_t bytes, int32_t alignment) {
  // refuses_call runs first, so a request with too large an alignment still uses up a turn.
  void* area = books.refuses_call() || alignment > page_bytes ? nullptr : map_pages(bytes);
  books.live_areas += area != nullptr;
  return area;
}

void qel_serv_jit_free(void* area, size_t bytes) {
  if (!area) return;
  unmap_pages(area, bytes);
  --books.live_areas;
}

int32_t qel_serv_jit_set_exec(void* area, size_t bytes, int32_t executable) {
  return !books.refuses_call() && protect_pages(area, bytes, executable != 0);
}

void qel_serv_register_jit_function(const void*, size_t, const char* name) {
  // Names longer than 63 characters are cut, which leaves room for the terminator.
  const size_t length = qel_serv_strnlen_s(name, sizeof books.latest_name - 1);
  *std::copy_n(name, length, books.latest_name) = '\0';
  ++books.registered;
}

size_t qel_serv_strnlen_s(const char* name, size_t limit) { return strnlen(name, limit); }

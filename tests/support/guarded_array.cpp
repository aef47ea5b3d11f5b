/*
 * Hands out blocks for guarded arrays, each owned by a shared_ptr whose deleter frees the whole
 * allocation.
 */
#include "tests/support/guarded_array.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

#include "support/sanitizer.h"

namespace qel::test {

#if QEL_ADDRESS_SANITIZER

std::shared_ptr<void> guarded_block(std::size_t bytes, guard) {
  return {std::malloc(bytes), std::free};
}

#else

std::shared_ptr<void> guarded_block(std::size_t bytes, guard where) {
  const std::size_t page = sysconf(_SC_PAGESIZE);
  // With pages of 4096, 5000 bytes take 8192 and a guard page on each side.
  const std::size_t usable = (bytes + page - 1) / page * page, total = usable + 2 * page;
  void* mapping = mmap(nullptr, total, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) throw std::bad_alloc();
  char* inside = static_cast<char*>(mapping) + page;
  if (mprotect(inside, usable, PROT_READ | PROT_WRITE) != 0) throw std::bad_alloc();
  // The returned pointer may lie inside a page, so the deleter unmaps from the captured start
  // instead.
  return {where == guard::after ? inside + usable - bytes : inside,
          [=](void*) { munmap(mapping, total); }};
}

#endif

}  // namespace qel::test

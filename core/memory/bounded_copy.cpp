/*
 * Copies bytes only if they fit; otherwise returns 1, writing nothing.
 */
#include "qel/core/bounded_copy.h"

#include <cstring>

int32_t qel_serv_memcpy_s(void* to, size_t room, const void* from, size_t count) {
  if (count > room) return 1;
  std::memcpy(to, from, count);
  return 0;
}

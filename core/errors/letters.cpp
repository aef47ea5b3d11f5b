/*
 * Compares the first characters of two strings, ignoring ASCII letter case.
 */
#include "qel/core/services.h"

int32_t qel_serv_lsame(const char* a, const char* b, int64_t, int64_t) {
  const auto upper = [](char c) { return 'a' <= c && c <= 'z' ? c - 'a' + 'A' : c; };
  return upper(*a) == upper(*b);
}

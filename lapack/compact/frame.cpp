/*
 * Maps the detected processor to its compact format and rounds workspace sizes so that truncating
 * the real never gives too little.
 */
#include "lapack/compact/frame.h"

#include "qel/core.h"

namespace qel::lapack::compact {

std::int32_t native_compact_format() {
  const std::int32_t path = qel_serv_cpu_detect();
  if (path == 4 || path == 5) return 182;
  return path == 6 || path == 7 ? whole_format : narrow_format;
}

namespace {

template <class R>
R workspace_size_to_real(std::int64_t x) {
  // Past the largest real below 2^63 no truncation reaches x: give the nearest real.
  constexpr R limit = 0x1p63;
  R f = R(x);
  if (f >= limit) return f;
  std::int64_t t = std::int64_t(f), y = x, d = x - t;
  // For x = 16777217 in float, f is 16777216 and d = 1; one pass makes y 16777218, which converts
  // exactly and ends the loop.
  while (t < x) {
    y += d;
    f = R(y);
    if (f >= limit) return f;
    t = std::int64_t(f);
    d = 2 * (y - t);
  }
  return f;
}

}  // namespace

float ceil_to_float(std::int64_t x) { return workspace_size_to_real<float>(x); }
double ceil_to_double(std::int64_t x) { return workspace_size_to_real<double>(x); }

}  // namespace qel::lapack::compact

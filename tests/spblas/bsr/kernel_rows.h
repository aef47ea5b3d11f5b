// The BSR kernels of a test as rows of a table: each one's name and address, with its types read
// from the name.
#pragma once

#include <string>

#include "tests/support/check.h"

namespace qel::test {

using any_kernel = void (*)();

struct kernel_row {
  const char* name;
  any_kernel address;
  bool complex, lp64;
};
#define QEL_ROW(name, T, I) \
  {#name, reinterpret_cast<any_kernel>(name), is_complex<T>, sizeof(I) == 4},

inline bool has(const char* name, const char* part) {
  return std::string(name).find(part) != std::string::npos;
}

/// The element letter, after the prefix and `cspblas_`.
inline char letter_of(const char* name) {
  std::string s = name;
  s = s.substr(s.find("kor_") + 4);
  if (s.rfind("cspblas_", 0) == 0) s = s.substr(8);
  return s[0];
}

/// Calls `body(T{}, I{})` with the kernel's types.
template <class Body>
void with_types(const kernel_row& k, Body body) {
  const auto with_width = [&](auto t) {
    if (k.lp64)
      body(t, std::int32_t{});
    else
      body(t, std::int64_t{});
  };
  switch (letter_of(k.name)) {
    case 's': return with_width(float{});
    case 'd': return with_width(double{});
    case 'c': return with_width(cfloat{});
    default: return with_width(cdouble{});
  }
}

}  // namespace qel::test

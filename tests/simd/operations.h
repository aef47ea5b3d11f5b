#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

namespace qel::simd {

/// What each operation gave on one fixed run of operands, by the operation's name.
using transcript = std::map<std::string, std::vector<long double>>;

inline namespace avx512 {
transcript run_operations();
}
inline namespace portable {
transcript run_operations();
}

}  // namespace qel::simd

// The levers of the code memory, for tests and benchmarks. Each thread has its own.
#pragma once

#include <cstdint>
#include <string>

namespace qel::core {

/// Refuses `count` calls for code memory or for its protection, starting with the n-th from now.
/// With a large count, primitives fall back to their compiled candidates.
void refuse_code_services(std::int64_t n, std::int64_t count = 1);
/// Ends the refusals, and tells how many calls were refused.
std::int64_t allow_code_services();
std::int64_t live_code_areas();

struct registrations {
  int count = 0;
  std::string latest_name;

  bool operator==(const registrations&) const = default;
};

/// The functions registered since the last call.
registrations take_registrations();

}  // namespace qel::core

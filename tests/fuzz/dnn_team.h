// What the DNN fuzz targets share: the export of a precision, the entry of a target of one kind of
// primitive, and the core's team, which they choose apart for a create and for the executions of
// what it made: a pass may meet a team smaller or larger than the one it planned for.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/control.h"
#include "qel/core/threading_table.h"
#include "tests/fuzz/entry.h"

/// Calls the export of the precision whose elements have `bytes` bytes.
#define QEL_BY_SIZE(bytes, name, ...)                          \
  ((bytes) == 4 ? qel_dnn_avx512_kor_##name##_F32(__VA_ARGS__) \
                : qel_dnn_avx512_kor_##name##_F64(__VA_ARGS__))

namespace qel::fuzz {

/// Sets the core's team size for the length of a scope, and leaves its other settings as they are;
/// 0 leaves the size to OpenMP.
class team_scope {
 public:
  explicit team_scope(int threads) : scope_(with_threads(threads)) {}

  /// How many threads the core lends a pass now.
  static int count() { return qel_dnn_getTtl_F32()->thread_count(); }

 private:
  static core::settings_type with_threads(int threads) {
    core::settings_type s = core::settings;
    s.threads = threads;
    return s;
  }
  core::scoped_settings scope_;
};

/// What the DNN targets promise of one input's calls.
inline constexpr const char* freed_all = "deleted layouts and primitives leave no block";

/// The entry of a target of one kind of primitive: the precision, then `describe(in)`, then
/// `run.template operator()<T>(in, description)` in that precision.
template <class Describe, class Run>
int describe_and_run(const std::uint8_t* data, std::size_t size, Describe describe, Run run) {
  return each_input(data, size, freed_all, [&](input& in) {
    const bool single = in.flag();
    const auto p = describe(in);
    single ? run.template operator()<float>(in, p) : run.template operator()<double>(in, p);
  });
}

}  // namespace qel::fuzz

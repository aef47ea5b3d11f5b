// The core's team for the DNN fuzz targets, which choose it apart for a create and for the
// executions of what it made: a pass may meet a team smaller or larger than the one it planned for.
#pragma once

#include "core/control.h"
#include "qel/core/threading_table.h"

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

}  // namespace qel::fuzz

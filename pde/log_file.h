// The log file in the current directory, to which diagnostics that are not shown are appended.
#pragma once

#include <cstdio>

#include "qel/core/pde.h"

namespace qel::pde {

/// Appends the whole of `text` to the file `name`; false if the file cannot be opened.
inline bool append_to_log(const char* name, const char* text) {
  FILE* log = std::fopen(name, "a+");
  if (!log) return false;
  std::fflush(log);
  qel_serv_fprintf_s(log, "%s", text);
  std::fclose(log);
  return true;
}

}  // namespace qel::pde

// The processor check of the native library, which runs as the library is loaded. Everything else
// in the library is compiled for AVX-512 and may use it anywhere, so on a processor without it a
// program would die of an invalid instruction without a word. This file is compiled for plain
// x86-64 (runtime/CMakeLists.txt), and its initializer has the first priority, so it runs before
// any other of the library's; the library has no other work at load. The portable build has no
// check.
#include <cstdio>
#include <cstdlib>

#include "runtime/processor/features.h"

namespace {

__attribute__((constructor(101))) void stop_unless_the_processor_fits() {
  const unsigned missing = qel::runtime::missing_features(qel::runtime::read_processor_words());
  if (missing == 0) return;
  char line[320];
  qel::runtime::describe(missing, line, sizeof line);
  std::fprintf(stderr, "%s\n", line);
  // No destructor or exit handler runs, since the library's are compiled for AVX-512 too; what the
  // program has written is flushed.
  std::fflush(nullptr);
  std::_Exit(EXIT_FAILURE);
}

}  // namespace

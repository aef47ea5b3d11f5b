// Configure's look at the build machine's processor: prints what the native library would lack
// here, and answers 1 if anything.
#include <cstdio>

#include "runtime/processor/features.h"

int main() {
  const unsigned missing = qel::runtime::missing_features(qel::runtime::read_processor_words());
  if (missing == 0) return 0;
  char line[320];
  qel::runtime::describe(missing, line, sizeof line);
  std::puts(line);
  return 1;
}

/*
 * Checks that both processor queries return 6 and so agree.
 */
#include <gtest/gtest.h>

#include "qel/core.h"
#include "qel/runtime.h"

TEST(Runtime, LibraryAndCoreNameTheSameProcessorPath) {
  EXPECT_EQ(dll_cpu_version(), 6);
  EXPECT_EQ(qel_serv_cpu_detect(), dll_cpu_version());
}

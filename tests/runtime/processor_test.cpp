#include <gtest/gtest.h>

#include <string>

#include "runtime/processor/features.h"

namespace qel::runtime {
namespace {

constexpr uint32_t fma = 1u << 12, osxsave = 1u << 27;
constexpr uint32_t avx512f = 1u << 16, avx512cd = 1u << 28, avx2 = 1u << 5;
// x87, SSE and AVX state, as a system saves them that does not know AVX-512.
constexpr uint64_t avx_state = 0x7;
constexpr uint64_t full_state = avx_state | 0xe0;

TEST(ProcessorCheck, SaysWhatTheNativeKernelsLack) {
  struct fixture {
    const char* processor;
    processor_words words;
    unsigned missing;
  };
  const fixture cases[] = {
      {"AVX-512 server", {0x1b, fma | osxsave, avx512f | avx512cd | avx2, full_state}, 0},
      {"AVX2 only", {0x10, fma | osxsave, avx2, avx_state}, missing_avx512f | missing_avx512cd},
      // A hypervisor may hide some bits and show others.
      {"F without CD", {0x0d, fma | osxsave, avx512f, full_state}, missing_avx512cd},
      {"no FMA", {0x0d, osxsave, avx512f | avx512cd, full_state}, missing_fma},
      // Leaf 7 does not exist, whatever its word holds.
      {"leaf 7 absent",
       {6, fma | osxsave, avx512f | avx512cd, full_state},
       missing_avx512f | missing_avx512cd},
      // The instructions are there, but the system does not save the zmm registers.
      {"registers not enabled",
       {0x0d, fma | osxsave, avx512f | avx512cd, avx_state},
       missing_register_state},
      {"xgetbv not allowed", {0x0d, fma, avx512f | avx512cd, 0}, missing_register_state},
      {"upper zmm16-31 not saved",
       {0x0d, fma | osxsave, avx512f | avx512cd, full_state & ~0x80},
       missing_register_state},
  };
  for (const fixture& c : cases) EXPECT_EQ(missing_features(c.words), c.missing) << c.processor;
}

TEST(ProcessorCheck, LineNamesWhatIsMissingAndThePortablePreset) {
  const auto line = [](unsigned missing) {
    char text[320];
    describe(missing, text, sizeof text);
    return std::string(text);
  };
  EXPECT_EQ(
      line(missing_avx512f | missing_avx512cd),
      "qel_avx512_kor: this processor lacks AVX-512 F and CD, which this build of the library "
      "needs; the preset `portable` builds one that runs on any x86-64 processor.");
  EXPECT_EQ(line(missing_avx512cd | missing_register_state),
            "qel_avx512_kor: this processor lacks AVX-512 CD, and the operating system does not "
            "enable the AVX-512 registers, which this build of the library needs; the preset "
            "`portable` builds one that runs on any x86-64 processor.");
  EXPECT_EQ(line(missing_register_state).find("qel_avx512_kor: the operating system does not "),
            0u);
  EXPECT_NE(line(missing_avx512f | missing_fma).find("lacks AVX-512 F and FMA, which"),
            std::string::npos);
}

// The compiler's own reading of the processor is a second opinion on this one's.
TEST(ProcessorCheck, AgreesWithTheCompilersViewOfThisProcessor) {
  const unsigned missing = missing_features(read_processor_words());
  const bool fits = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512cd") &&
                    __builtin_cpu_supports("fma");
  EXPECT_EQ(missing == 0, fits) << "missing " << missing;
  EXPECT_EQ((missing & missing_avx512f) == 0, __builtin_cpu_supports("avx512f") != 0);
}

}  // namespace
}  // namespace qel::runtime

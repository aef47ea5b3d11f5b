// What the native kernels need of the processor, decided from the words that `cpuid` and `xgetbv`
// answer. Deciding is apart from asking, so that a test can put any processor's words to it.
#pragma once

#include <cpuid.h>

#include <cstdint>
#include <cstdio>

namespace qel::runtime {

struct processor_words {
  uint32_t highest_leaf = 0;  // cpuid leaf 0, eax
  uint32_t leaf1_ecx = 0;     // cpuid leaf 1, ecx: FMA (bit 12), OSXSAVE (bit 27)
  uint32_t leaf7_ebx = 0;     // cpuid leaf 7.0, ebx: AVX-512 F (bit 16), CD (bit 28)
  uint64_t xcr0 = 0;          // xgetbv 0, where OSXSAVE says it can run: the state the system saves
};

// What is missing, as bits.
enum missing : unsigned {
  missing_avx512f = 1,
  missing_avx512cd = 2,
  missing_fma = 4,
  missing_register_state = 8,  // The system does not save the registers of AVX-512 F.
};

// The AVX state (bits 1, 2) and the AVX-512 state: mask registers, upper halves of zmm0-15 and
// zmm16-31 (bits 5, 6, 7).
inline constexpr uint64_t needed_state = 0xe6;

constexpr unsigned missing_features(const processor_words& words) {
  const bool leaf7 = words.highest_leaf >= 7;
  const auto has = [](uint32_t word, int bit) { return (word >> bit & 1) != 0; };
  unsigned missing = 0;
  if (!leaf7 || !has(words.leaf7_ebx, 16)) missing |= missing_avx512f;
  if (!leaf7 || !has(words.leaf7_ebx, 28)) missing |= missing_avx512cd;
  if (!has(words.leaf1_ecx, 12)) missing |= missing_fma;
  // Only a processor with the instructions has their state to save.
  const bool saved = has(words.leaf1_ecx, 27) && (words.xcr0 & needed_state) == needed_state;
  if (!(missing & missing_avx512f) && !saved) missing |= missing_register_state;
  return missing;
}

// What a processor lacks, as the line says it: "AVX-512 F and CD", "AVX-512 CD", "FMA", ...
constexpr const char* missing_text(unsigned missing) {
  constexpr const char* texts[] = {
      "",    "AVX-512 F",         "AVX-512 CD",         "AVX-512 F and CD",
      "FMA", "AVX-512 F and FMA", "AVX-512 CD and FMA", "AVX-512 F, CD and FMA",
  };
  return texts[missing & 7];
}

// The line that says what is missing, and how to build for this processor.
inline void describe(unsigned missing, char* line, std::size_t size) {
  const bool instructions = (missing & 7) != 0, state = (missing & missing_register_state) != 0;
  std::snprintf(line, size,
                "qel_avx512_kor: %s%s%s%s, which this build of the library needs; the preset "
                "`portable` builds one that runs on any x86-64 processor.",
                instructions ? "this processor lacks " : "", missing_text(missing),
                instructions && state ? ", and " : "",
                state ? "the operating system does not enable the AVX-512 registers" : "");
}

// The words of the processor that runs this. Leaf 7 and xgetbv only where the processor says it
// has them: asking for xgetbv without OSXSAVE is an invalid instruction.
inline processor_words read_processor_words() {
  processor_words words;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  words.highest_leaf = __get_cpuid_max(0, nullptr);
  if (words.highest_leaf >= 1) {
    __cpuid(1, eax, ebx, ecx, edx);
    words.leaf1_ecx = ecx;
  }
  if (words.highest_leaf >= 7) {
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    words.leaf7_ebx = ebx;
  }
  if (words.leaf1_ecx >> 27 & 1) {
    uint32_t low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    words.xcr0 = uint64_t{high} << 32 | low;
  }
  return words;
}

}  // namespace qel::runtime

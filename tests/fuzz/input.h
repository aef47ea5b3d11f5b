// What every fuzz target shares: a reader that turns libFuzzer's bytes into choices, and the check
// that stops a run on the first broken promise. A target must not depend on anything but its bytes,
// so that a crashing input replays.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>

namespace qel::fuzz {

/// Reads the input from the front; past its end every value is the smallest one allowed.
class input {
 public:
  input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool empty() const { return size_ == 0; }

  std::uint64_t bits(int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes && size_ > 0; ++i, ++data_, --size_) value = value << 8 | *data_;
    return value;
  }
  bool flag() { return bits(1) & 1; }

  /// A value in [low, high].
  std::int64_t between(std::int64_t low, std::int64_t high) {
    const std::uint64_t span = std::uint64_t(high) - std::uint64_t(low);
    const int bytes = span < 0x100 ? 1 : span < 0x10000 ? 2 : span < 0x100000000 ? 4 : 8;
    const std::uint64_t raw = bits(bytes);
    return std::int64_t(std::uint64_t(low) + (span == ~std::uint64_t{0} ? raw : raw % (span + 1)));
  }

  /// Mostly a value in [low, high]; now and then one of the values that break sizes and offsets.
  std::int64_t size_or_odd(std::int64_t low, std::int64_t high) {
    static constexpr std::int64_t odd[] = {0,
                                           -1,
                                           std::numeric_limits<std::int64_t>::min(),
                                           std::numeric_limits<std::int64_t>::max(),
                                           std::int64_t(1) << 62,
                                           std::int64_t(1) << 31,
                                           (std::int64_t(1) << 32) + 1};
    const std::uint64_t pick = bits(1);
    if (pick < 16) return odd[pick % std::size(odd)];
    return between(low, high);
  }

  /// One of the given values.
  template <class T>
  T one_of(std::initializer_list<T> values) {
    return values.begin()[between(0, std::int64_t(values.size()) - 1)];
  }

  /// A value in [-1, 1].
  double unit() { return double(bits(2)) / 0xffff * 2 - 1; }

  /// A finite value in [-1, 1], or sometimes one that is not.
  double real() {
    const std::uint64_t raw = bits(2);
    if (raw >= 0xfff0) {
      static constexpr double odd[] = {std::numeric_limits<double>::quiet_NaN(),
                                       std::numeric_limits<double>::infinity(), -0.0, 1e300};
      return odd[raw % std::size(odd)];
    }
    return double(raw) / 0x7ff8 - 1;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

/// A broken promise: names it and aborts, so that libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* what, long long detail = 0) {
  std::fprintf(stderr, "fuzz check failed: %s (%lld)\n", what, detail);
  std::abort();
}

inline void check(bool holds, const char* what, long long detail = 0) {
  if (!holds) fail(what, detail);
}

/// Whether a status is one of the listed answers.
template <class T>
bool among(T status, std::initializer_list<T> answers) {
  for (const T a : answers)
    if (status == a) return true;
  return false;
}

}  // namespace qel::fuzz

#include "qel/spblas.h"
#include "tests/support/check.h"

namespace qel::test {
namespace {

template <class T, class I>
void check_strided(void (*kernel)(const I*, const I*, const I*, const I*, const T*, T*)) {
  random_source random;
  const I first = 3, last = 77, stride = 80;
  for (const I parts : {1, 2, 3, 4}) {
    const auto partials = random.uniforms<T>((parts - 1) * stride);
    auto y = random.uniforms<T>(stride), expected = y;
    for (index t = 0; t < parts - 1; ++t)
      for (index j = first - 1; j < last; ++j) expected[j] += partials[t * stride + j];
    kernel(&first, &last, &parts, &stride, partials.data(), y.data());
    EXPECT_TRUE(same_bits(y, expected)) << parts;
  }
}

/// Completes the first, a middle and the last of 20 chunks. Each vector is only as long as its
/// chunk's rows reach, and the one chunk that works on y itself has none.
template <class T, class I>
void check_chunked(bool lower,
                   void (*kernel)(const I*, const I*, const I*, const void*, const T* const*, T*)) {
  random_source random;
  const I chunks = 20;
  for (const I length : {99, 103}) {
    std::vector<guarded_array<T>> vectors;
    std::vector<const T*> table;
    for (index t = 0; t < chunks; ++t) {
      vectors.push_back(random.small_integers<T>((lower ? t + 1 : chunks - t) * length));
      table.push_back(t == (lower ? chunks - 1 : 0) ? nullptr : vectors.back().data());
    }
    for (const I c : {0, 11, 19}) {
      const I number = c + 1, size = lower || c < 19 ? length : length - 2;
      auto y = random.small_integers<T>(size), expected = y;
      for (index t = lower ? c : 1; t <= (lower ? chunks - 2 : c); ++t)
        for (index j = 0; j < size; ++j) expected[j] += table[t][(lower ? c : c - t) * length + j];
      if (lower)
        kernel(&chunks, &length, &number, nullptr, table.data(), y.data());
      else
        kernel(&size, &length, &c, nullptr, table.data(), y.data());
      EXPECT_TRUE(same_values(y, expected)) << "length " << length << ", chunk " << c;
    }
  }
}

TEST(Reduction, StridedPartsAreAddedInOrder) {
#define QEL_CHECK(name, T, I) check_strided(name);
  QEL_SPLIT_MEMBERS(QEL_CHECK)
}

TEST(Reduction, ChunksGetTheirShares) {
#define QEL_CHECK_LOWER(name, T, I) check_chunked(true, name);
#define QEL_CHECK_UPPER(name, T, I) check_chunked(false, name);
  QEL_SPLIT_LOWER_MEMBERS(QEL_CHECK_LOWER)
  QEL_SPLIT_UPPER_MEMBERS(QEL_CHECK_UPPER)
}

}  // namespace
}  // namespace qel::test

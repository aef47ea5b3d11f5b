#include "qel/spblas.h"
#include "support/range.h"
#include "tests/support/check.h"
#include "tests/support/data.h"

namespace qel::test {
namespace {

template <class T, class I>
void check_strided(void (*kernel)(const I*, const I*, const I*, const I*, const T*, T*)) {
  std::mt19937_64 bits(7);
  const I first = 3, last = 77, stride = 80;
  for (const I parts : {1, 2, 3, 4, 7}) {
    guarded_array<T> partials(order_probes<T>(bits, std::size_t((parts - 1) * stride)));
    guarded_array<T> y(order_probes<T>(bits, std::size_t(stride)));
    // Sums of -0 that stay -0.
    for (index j = 4; j < stride; j += 9) {
      y[j] = make<T>(-0.0, -0.0);
      for (index t = 0; t < parts - 1; ++t) partials[t * stride + j] = y[j];
    }
    auto expected = y;
    for (index t = 0; t < parts - 1; ++t)
      for (index j = first - 1; j < last; ++j) expected[j] += partials[t * stride + j];
    kernel(&first, &last, &parts, &stride, partials.data(), y.data());
    EXPECT_TRUE(same_bits(y, expected)) << parts;
  }
  // An empty slice reads neither the count of parts nor their stride.
  guarded_array<T> y(1, sentinel<T>);
  kernel(&last, &first, nullptr, nullptr, nullptr, y.data());
  EXPECT_TRUE(same_bits(y, guarded_array<T>(1, sentinel<T>)));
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
  // An empty chunk reads nothing but its length.
  for (const I length : {0, -1}) {
    if (lower)
      kernel(nullptr, &length, nullptr, nullptr, nullptr, nullptr);
    else
      kernel(&length, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

/// How many lanes an entry of a short chunk sums its items in, one item from each part.
template <class T, class I>
constexpr index lanes_across() {
  if constexpr (sizeof(I) == 8) return std::is_same_v<T, cdouble> ? 16 : 32;
  return 64 / index{sizeof(T)};
}

/// The folds of the 32-bit members' lanes p, one tree for each type.
template <class T>
T folded(const std::vector<T>& p) {
  if constexpr (std::is_same_v<T, double>) {
    T t[4];
    for (int k = 0; k < 4; ++k) t[k] = p[k] + p[k + 4];
    return (t[1] + t[2]) + (t[0] + t[3]);
  } else if constexpr (std::is_same_v<T, float>) {
    T t[8];
    for (int k = 0; k < 8; ++k) t[k] = p[k] + p[k + 8];
    return ((t[1] + t[7]) + (t[3] + t[5])) + ((t[0] + t[6]) + (t[2] + t[4]));
  } else if constexpr (std::is_same_v<T, cfloat>) {
    T v[4];
    for (int k = 0; k < 4; ++k) v[k] = p[k] + p[k + 4];
    return (v[0] + v[2]) + (v[1] + v[3]);
  } else {
    return (p[0] + p[2]) + (p[1] + p[3]);
  }
}

/// One entry of a chunk from its items as the chunked forms' steps add them. Along a long chunk y
/// takes the items one after another. Otherwise they are summed first, item t in lane t mod
/// `step` of that many lanes that start at +0, and y is added to their fold; but the items of
/// complex double that fill no whole step go onto y one by one before that. With 64-bit integers
/// the lanes may be paired in any order, so the rows below leave at most two of them other than
/// zero there; with 32-bit integers each type has its fold.
template <class T, class I>
T modelled_entry(T y, const std::vector<T>& items, bool along) {
  if (along) {
    for (const T& item : items) y = y + item;
    return y;
  }
  constexpr index step = lanes_across<T, I>();
  const index count = index(items.size());
  const index in_lanes = std::is_same_v<T, cdouble> ? round_down(count, step) : count;
  std::vector<T> lanes(step);
  for (index t = 0; t < in_lanes; ++t) lanes[t % step] = lanes[t % step] + items[t];
  for (index t = in_lanes; t < count; ++t) y = y + items[t];
  if constexpr (sizeof(I) == 4) return folded(lanes) + y;
  for (index half = step / 2; half >= 1; half /= 2)
    for (index l = 0; l < half; ++l) lanes[l] = lanes[l] + lanes[l + half];
  return y + lanes[0];
}

struct chunk_case {
  bool lower;
  index length, items, chunk;  ///< chunk s from 1 (lower), or e from 0 (upper)
};

/// The items of one entry: values whose sums depend on their order (in two lanes with 64-bit
/// integers, in all of them with 32-bit ones, along a long chunk and where complex double goes one
/// by one), zeros of both signs elsewhere. Every seventh entry is -0 with items of -0 only.
template <class T, class I>
std::vector<T> entry_items(std::mt19937_64& bits, index count, bool along, index j) {
  constexpr index step = lanes_across<T, I>();
  constexpr bool all_lanes = sizeof(I) == 4;
  index first = 0, second = 0;
  if constexpr (!all_lanes) {
    // Mostly lanes a whole gather apart, which one accumulator would run together.
    const index gather = std::is_same_v<T, cdouble> ? 4 : 8;
    first = index(bits() % step);
    const index apart = bits() % 4 ? gather * (1 + index(bits() % (step / gather - 1)))
                                   : 1 + index(bits() % (step - 1));
    second = (first + apart) % step;
  }
  const index in_lanes = std::is_same_v<T, cdouble> ? round_down(count, step) : count;
  auto items = order_probes<T>(bits, std::size_t(count));
  for (index t = 0; t < count; ++t) {
    const bool probed =
        all_lanes || along || t >= in_lanes || t % step == first || t % step == second;
    if (j % 7 == 3 || !probed) items[t] = make<T>(bits() & 1 ? -0.0 : 0.0, bits() & 1 ? -0.0 : 0.0);
    if (j % 7 == 3) items[t] = make<T>(-0.0, -0.0);
  }
  return items;
}

template <class T, class I>
void check_chunk_orders(
    const char* name, void (*lower)(const I*, const I*, const I*, const void*, const T* const*, T*),
    void (*upper)(const I*, const I*, const I*, const void*, const T* const*, T*)) {
  constexpr chunk_case cases[] = {
      {true, 7, 1, 1},       {true, 7, 5, 2},   {false, 9, 31, 31},   {true, 18, 32, 3},
      {false, 5, 33, 33},    {true, 3, 40, 1},  {false, 6, 70, 70},   {true, 99, 47, 2},
      {false, 99, 16, 16},   {true, 100, 9, 1}, {false, 101, 17, 17}, {true, 103, 40, 4},
      {false, 102, 48, 48},  {true, 4, 15, 2},  {false, 8, 64, 64},   {true, 60, 96, 2},
      {false, 37, 130, 130}, {false, 11, 3, 3}, {true, 103, 2, 3},
  };
  std::mt19937_64 bits(11);
  for (const auto& c : cases) {
    const index along = c.length < 100 ? 0 : round_down(c.length, 4);
    // Vector t of the table, and where entry 0 of the chunk lies in it.
    const index vectors = c.lower ? c.chunk - 1 + c.items + 1 : c.items + 1;
    const auto offset = [&](index t) {
      return c.lower ? (c.chunk - 1) * c.length : (c.chunk - t) * c.length;
    };
    std::vector<guarded_array<T>> storage;
    std::vector<const T*> table(std::size_t(vectors), nullptr);
    const index used = c.lower ? c.chunk - 1 : 1;
    for (index i = 0; i < c.items; ++i) {
      storage.emplace_back(offset(used + i) + c.length, poison<T>);
      table[std::size_t(used + i)] = storage.back().data();
    }
    auto y = guarded_array<T>(order_probes<T>(bits, std::size_t(c.length)));
    auto expected = y;
    for (index j = 0; j < c.length; ++j) {
      if (j % 7 == 3) y[j] = make<T>(-0.0, -0.0);
      const auto items = entry_items<T, I>(bits, c.items, j < along, j);
      for (index i = 0; i < c.items; ++i) storage[std::size_t(i)][offset(used + i) + j] = items[i];
      expected[j] = modelled_entry<T, I>(y[j], items, j < along);
    }
    const I length = I(c.length), chunk = I(c.chunk), parts = I(vectors);
    if (c.lower)
      lower(&parts, &length, &chunk, nullptr, table.data(), y.data());
    else
      upper(&length, &length, &chunk, nullptr, table.data(), y.data());
    EXPECT_TRUE(same_bits(y, expected)) << name << (c.lower ? ", lower" : ", upper") << ", length "
                                        << c.length << ", items " << c.items;
  }
}

TEST(Reduction, ChunksAddTheirItemsInTheirLanesOrAlongTheChunk) {
#define QEL_CHECK_ORDERS(p, T)                                                             \
  check_chunk_orders<T, int64_t>(#p " 64", qel_spblas_avx512_kor_##p##split_syml_par,      \
                                 qel_spblas_avx512_kor_##p##split_symu_par);               \
  check_chunk_orders<T, int32_t>(#p " 32", qel_spblas_lp64_avx512_kor_##p##split_syml_par, \
                                 qel_spblas_lp64_avx512_kor_##p##split_symu_par);
  QEL_CHECK_ORDERS(s, float)
  QEL_CHECK_ORDERS(d, double)
  QEL_CHECK_ORDERS(c, cfloat)
  QEL_CHECK_ORDERS(z, cdouble)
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

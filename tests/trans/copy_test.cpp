/*
 * Compares the copying and transposing entries with the element formula, bit for bit. check_copy
 * writes from one array to another that is filled with sentinels, and check_in_place rearranges a
 * single array; both compare whole arrays, so a stray write into padding fails as well. The typed
 * tests choose shapes, paddings, factors and thread counts that lead to different kernels. The
 * last test instead finds out where a factor of one is multiplied at all, by watching infinities
 * turn into NaN.
 */
#include "core/threads/team.h"
#include "support/tiles.h"
#include "tests/trans/model.h"

namespace qel::test {
namespace {

template <class T>
void check_copy(char ordering, storage from, storage to, T alpha, guard where = guard::after) {
  const auto a = random_source().uniforms<T>(from.size());
  guarded_array<T> b(to.size(), sentinel<T>, where), expected = b;
  for (index i = 0; i < from.rows; ++i)
    for (index j = 0; j < from.cols; ++j)
      expected[to.at(i, j)] = product(alpha, a[from.at(i, j)], to.op, is_single<T>);

  // Any ordering but 'R' exchanges the sizes, as the lines of the row-major model are then the
  // library's columns.
  const index rows = ordering == 'R' ? from.rows : from.cols;
  const index cols = ordering == 'R' ? from.cols : from.rows;
  if (from.step == 1 && to.step == 1)
    omatcopy<T>(ordering, to.op, rows, cols, alpha, a.data(), from.ld(), b.data(), to.ld());
  else
    omatcopy2<T>(ordering, to.op, rows, cols, alpha, a.data(), from.ld(), from.step, b.data(),
                 to.ld(), to.step);
  EXPECT_TRUE(same_bytes(b, expected)) << ordering << to.op << " " << rows << " x " << cols
                                       << ", ld " << from.ld() << " " << to.ld();
}

template <class T>
void check_in_place(char ordering, storage from, storage to, T alpha) {
  // Room for the larger layout: 4 x 4 with padding 1 before and 3 after needs 19 and then 25
  // elements. Places that the result does not cover must keep what they held.
  auto ab = random_source().uniforms<T>(std::max(from.size(), to.size()));
  auto expected = ab;
  // The factor leads the product in every type here, whereas check_copy lets it lead in single
  // precision only.
  for (index i = 0; i < from.rows; ++i)
    for (index j = 0; j < from.cols; ++j)
      expected[to.at(i, j)] = product(alpha, ab[from.at(i, j)], to.op, true);

  const index rows = ordering == 'R' ? from.rows : from.cols;
  const index cols = ordering == 'R' ? from.cols : from.rows;
  imatcopy<T>(ordering, to.op, rows, cols, alpha, ab.data(), from.ld(), to.ld());
  EXPECT_TRUE(same_bytes(ab, expected)) << ordering << to.op << " " << rows << " x " << cols
                                        << ", ld " << from.ld() << " " << to.ld();
}

template <class T>
class Copy : public testing::Test {
  // Holds for each test that does not put settings of its own on top.
  core::scoped_settings three_{{.threads = 3}};
};
TYPED_TEST_SUITE(Copy, element_types);

TYPED_TEST(Copy, EveryRoadGivesTheBitsOfTheFormula) {
  using T = TypeParam;
  // Padding, step in A and step in B. The steps above 1 lead to omatcopy2, and the padding also
  // picks the ordering.
  const std::array<index, 3> spacings[] = {{0, 1, 1}, {3, 1, 1}, {0, 2, 1}, {1, 1, 3}};
  for (const auto& [m, n] : shapes)
    for (const char op : {'N', 'T', 'R', 'C'})
      for (const T alpha : {one<T>, make<T>(0.7, -1.3)})
        for (const auto& [padding, step_a, step_b] : spacings)
          check_copy(padding == 0 ? 'R' : 'c', {m, n, 'N', padding, step_a},
                     {m, n, op, 2 * padding, step_b}, alpha);
}

// The halving ends in leaves of up to 4 x 4 and pieces of up to 8 x 8, each shape its own kernel.
TYPED_TEST(Copy, HalvingGivesEveryShapeOfLeafAndPiece) {
  using T = TypeParam;
  // Sides of 9 are one past the largest piece, so they have to be split.
  for (index m = 1; m <= 9; ++m)
    for (index n = 1; n <= 9; ++n)
      for (const char op : {'T', 'C'}) {
        check_copy('R', {m, n, 'N', 1}, {m, n, op, 3}, make<T>(0.7, -1.3));
        // Dense, with the guard page before B, to catch a store ahead of its start; the call above
        // guards the end.
        check_copy('R', {m, n, 'N', 0}, {m, n, op, 0}, one<T>, guard::before);
      }
}

TYPED_TEST(Copy, LargeLeadingDimensionsChangeOnlyTheBlocks) {
  // The paddings below are what is left of each leading dimension after a line of n or m elements.
  const index m = 70, n = 21;
  for (const auto& [lda, ldb] : {std::pair{8192, 8192}, {256, 4096}, {1024, 2048}, {2048, 4100}})
    check_copy('R', {m, n, 'N', lda - n}, {m, n, 'T', ldb - m}, one<TypeParam>);
}

TYPED_TEST(Copy, LargeResultsAreStreamedAtAnyAlignment) {
  const core::scoped_settings alone({.threads = 1});
  // m is odd for every type and a line of B takes about 4 KB: 1011 floats, 505 doubles or 253
  // double complex. The padding rounds the line up to a multiple of 16 elements, here 1024, 512 or
  // 256, so all lines of B share one alignment.
  const index m = 1011 * 4 / sizeof(TypeParam) | 1, n = 4099, padding = -m & 15;
  check_copy('R', {m, n, 'N', 0}, {m, n, 'T', padding}, one<TypeParam>, guard::after);
  check_copy('R', {m, n, 'N', 8192 - n}, {m, n, 'T', padding}, one<TypeParam>, guard::before);
  // Lines of B that no vector fits: the stores go through the cache, B fetched ahead of them.
  check_copy('R', {m, n, 'N', 0}, {m, n, 'T', padding + 1}, one<TypeParam>, guard::after);
}

TYPED_TEST(Copy, InPlaceWritesOnlyTheResult) {
  using T = TypeParam;
  // The paddings stay equal, grow or shrink, so lines move apart or together within the array.
  for (const auto& [m, n] : shapes)
    for (const char op : {'N', 'T', 'R', 'C'})
      for (const auto& [before, after] : {std::pair{0, 0}, {1, 3}, {19, 2}, {2, 2}})
        check_in_place(before == 0 ? 'C' : 'R', {m, n, 'N', before}, {m, n, op, after},
                       make<T>(0.7, -1.3));
}

// The leaders are sought in many lanes at once, which take the sources in runs of 1024: shapes with
// one long cycle, with many short ones, with fewer sources than lanes, and with a run cut short.
TYPED_TEST(Copy, InPlaceTranspositionsOfEveryCycleStructure) {
  using T = TypeParam;
  // Rows, columns, padding before and padding after. The 240 x 240 case is square but changes its
  // leading dimension, so it cannot simply swap elements across the diagonal.
  const std::array<index, 4> cases[] = {{300, 1000, 0, 0}, {1000, 3, 0, 0},  {2, 7, 0, 0},
                                        {240, 240, 0, 9},  {99, 130, 31, 1}, {3, 2, 5, 0},
                                        {25, 41, 0, 0},    {31, 33, 2, 0},   {3, 683, 0, 1}};
  for (const auto& [m, n, before, after] : cases)
    for (const T alpha : {one<T>, make<T>(0.7, -1.3)})
      check_in_place('R', {m, n, 'N', before}, {m, n, 'T', after}, alpha);
}

// The lanes take the sources in runs, 16 of them to each block of 1024. A lane that runs past the
// count on the last number of its run must take no further run, or that run's leaders go unmoved:
// shapes just short of 2048 and 4096 elements show it. Every non-square dense shape up to past the
// first and around the second, each taken by one of the types in turn, with the orderings, ops and
// factors in turn.
TYPED_TEST(Copy, InPlaceTranspositionsOfEveryShape) {
  using T = TypeParam;
  const struct {
    char ordering, op;
    T alpha;
  } turns[] = {{'R', 'T', one<T>},
               {'C', 'T', make<T>(0.7, -1.3)},
               {'C', 'C', one<T>},
               {'R', 'C', make<T>(-0.5, 0.25)}};
  constexpr index types = 4, mine = by_type<T>(0, 1, 2, 3);
  index shape = 0;
  // For each m, n starts at low / m rounded up: with low = 4000 and m = 3 that is 1334, for 4002
  // elements.
  for (const auto& [low, high] : {std::pair{2, 2100}, {4000, 4100}})
    for (index m = 1; m <= high; ++m)
      for (index n = std::max<index>(1, (low + m - 1) / m); m * n <= high; ++n) {
        // Squares are ruled out before the count moves on. All four types number the remaining
        // shapes alike, so each shape falls to exactly one of them.
        if (m == n || shape++ % types != mine) continue;
        // The count grows by 4 between two shapes of one type, so the quotient grows by 1 and the
        // next turn comes up.
        const auto& [ordering, op, alpha] = turns[shape / types % std::size(turns)];
        check_in_place(ordering, {m, n, 'N', 0}, {m, n, op, 0}, alpha);
      }
}

TYPED_TEST(Copy, SquaresWithAndWithoutTheCore) {
  using T = TypeParam;
  for (const int threads : {1, 3}) {
    const core::scoped_settings team({.threads = threads});
    // The padding is the same before and after, which keeps these transpositions on a road that
    // does not read the '?'.
    for (const index n : {3, 60, 64, 65, 80, 272, 291})
      for (const index padding : {0, 7})
        for (const T alpha : {one<T>, make<T>(0.7, -1.3)})
          check_in_place('?', {n, n, 'N', padding}, {n, n, 'T', padding}, alpha);
  }
}

TYPED_TEST(Copy, WorksInsideAParallelRegion) {
  // Both members of the team run the checks on arrays of their own, so the library is entered from
  // two threads at once.
  core::run_team(2, [](int, int) {
    check_copy('R', {100, 90, 'N', 0}, {100, 90, 'T', 0}, one<TypeParam>);
    check_in_place('R', {80, 80, 'N', 0}, {80, 80, 'T', 0}, one<TypeParam>);
  });
}

TYPED_TEST(Copy, UnknownLettersAndEmptyMatricesDoNothing) {
  using T = TypeParam;
  const auto a = random_source().uniforms<T>(100 * 101);
  auto b = a;
  // With a factor of zero, a call that went ahead would wipe out elements of b, so equal bytes
  // prove that it did nothing.
  for (const auto& [ordering, op] : {std::pair{'X', 'T'}, {'R', 'Q'}}) {
    omatcopy<T>(ordering, op, 100, 101, T{}, a.data(), 101, b.data(), 100);
    imatcopy<T>(ordering, op, 100, 101, T{}, b.data(), 101, 100);
  }
  EXPECT_TRUE(same_bytes(a, b));
  // Null pointers turn any access to an empty matrix into a crash.
  omatcopy2_seq<T>('R', 'T', 0, 5, T{}, nullptr, 5, 1, nullptr, 5, 1);
  imatcopy<T>('R', 'T', 5, 0, T{}, nullptr, 5, 5);
}

// The square roads in place do not read the ordering, so that an unknown one goes unnoticed there;
// every other road reads it and does nothing.
TYPED_TEST(Copy, InPlaceSquareRoadsAloneIgnoreAnUnknownOrdering) {
  using T = TypeParam;
  // With padding, C takes the square road in the real types only, where conjugation changes
  // nothing and C amounts to T.
  const struct {
    char op;
    index n, lda, ldb;
    bool square_road;
  } roads[] = {{'T', 6, 6, 6, true},           {'T', 70, 70, 70, true}, {'T', 6, 9, 9, true},
               {'N', 6, 6, 6, true},           {'R', 6, 6, 6, true},    {'C', 6, 6, 6, true},
               {'C', 6, 9, 9, !is_complex<T>}, {'T', 6, 6, 9, false},   {'N', 6, 9, 9, false},
               {'R', 6, 9, 9, false}};
  const T alpha = make<T>(0.7, -1.3);
  for (const auto& road : roads) {
    if (road.square_road) {
      check_in_place('?', {road.n, road.n, 'N', road.lda - road.n},
                     {road.n, road.n, road.op, road.ldb - road.n}, alpha);
      continue;
    }
    // Enough for n lines at either leading dimension.
    const auto a = random_source().uniforms<T>(road.n * std::max(road.lda, road.ldb));
    auto ab = a;
    imatcopy<T>('?', road.op, road.n, road.n, alpha, ab.data(), road.lda, road.ldb);
    EXPECT_TRUE(same_bytes(ab, a))
        << road.op << " " << road.n << ", ld " << road.lda << " " << road.ldb;
  }
}

TYPED_TEST(Copy, SharedTransposingLeafMasksItsEdges) {
  using T = TypeParam;
  // Neither 37 nor 21 is a multiple of a vector's lanes, so both directions end in a partial
  // vector.
  const storage from{37, 21, 'N', 2}, to{37, 21, 'T', 3};
  const auto a = random_source().uniforms<T>(from.size());
  guarded_array<T> b(to.size(), sentinel<T>), expected = b;
  for (index i = 0; i < from.rows; ++i)
    for (index j = 0; j < from.cols; ++j) expected[to.at(i, j)] = a[from.at(i, j)];
  // The counts go in as B has them: 21 lines of 37 elements.
  transpose_copy<T>(from.cols, from.rows, {a.data(), from.ld()}, {b.data(), to.ld()});
  EXPECT_TRUE(same_bytes(b, expected));
}

TEST(UnitFactor, IsMultipliedOnlyOnSomeRoads) {
  constexpr bool in_place = true, multiplied = true;
  // Size and thread count matter as well as the op: in place, 65 x 65 under t is multiplied on one
  // thread but not on three.
  const struct {
    bool in_place;
    char op;
    index n, ld;
    int threads;
    bool multiplied;
  } roads[] = {{!in_place, 'n', 70, 70, 3, !multiplied}, {!in_place, 'n', 8, 9, 1, multiplied},
               {!in_place, 'r', 8, 8, 1, multiplied},    {!in_place, 't', 7, 9, 1, !multiplied},
               {!in_place, 'c', 7, 9, 1, !multiplied},   {in_place, 'n', 8, 8, 1, multiplied},
               {in_place, 'c', 8, 8, 1, multiplied},     {in_place, 't', 60, 64, 1, !multiplied},
               {in_place, 't', 63, 63, 3, multiplied},   {in_place, 't', 65, 65, 3, !multiplied},
               {in_place, 't', 65, 65, 1, multiplied}};
  for (const auto& road : roads) {
    const core::scoped_settings team({.threads = road.threads});
    // Multiplying 1 + i infinity by 1 - 0i takes infinity times zero into the real part, which
    // becomes NaN. A plain copy or conjugation leaves the real part at 1.
    const guarded_array<cfloat> a(road.n * road.ld, {1, INFINITY});
    auto b = a;
    const cfloat unit{1, -0.0f};
    if (road.in_place)
      imatcopy<cfloat>('r', road.op, road.n, road.n, unit, b.data(), road.ld, road.ld);
    else
      omatcopy<cfloat>('r', road.op, road.n, road.n, unit, a.data(), road.ld, b.data(), road.ld);
    // Padding keeps its real part of 1, so a multiplied 8 x 8 matrix with ld 9 counts 64 of its 72
    // elements.
    const auto spoiled = std::ranges::count_if(b, [](cfloat x) { return std::isnan(x.re); });
    EXPECT_EQ(spoiled, road.multiplied ? road.n * road.n : 0) << "road " << &road - roads;
  }
}

}  // namespace
}  // namespace qel::test

// Every road gives the right product, and writes nothing else.
#include <sys/mman.h>

#include <cstdlib>

#include "qel/core/gemm.h"
#include "tests/blas/gemm/product.h"

namespace qel::test {
namespace {

template <class T>
class GemmRoads : public testing::Test {};
TYPED_TEST_SUITE(GemmRoads, element_types);

template <class T>
const T some_alpha = make<T>(2, -1);
// Zero, for which gemm_case fills C with NaN so that reading it shows; one, which the tiny road
// requires; and a general value that has to be multiplied in.
template <class T>
const std::vector<T> betas{T{}, one<T>, make<T>(-3, 2)};

TYPED_TEST(GemmRoads, AllOptionsOnShapesAroundTheThresholds) {
  using T = TypeParam;
  // A depth of 0 leaves just beta C. The road can change with type and beta: with NN, 501 x 2 x 7
  // takes nn_n2 for double, and 3 x 3 x 10 is tiny for complex types when beta is one.
  const index sizes[][3] = {{1, 1, 1},   {3, 3, 10}, {10, 10, 11}, {2, 9, 4},   {11, 7, 35},
                            {7, 13, 41}, {5, 30, 0}, {13, 15, 19}, {47, 27, 5}, {49, 27, 23},
                            {63, 31, 9}, {50, 3, 0}, {97, 97, 3},  {96, 96, 0}, {501, 2, 7}};
  // Compared again after the loops, so that a block which one of the products did not release is
  // noticed.
  const index live = core::live_blocks();
  for (const char* letters : {"NN", "nT", "Nc", "tn", "TT", "TC", "CN", "ct", "CC"})
    for (const auto& [m, n, k] : sizes)
      for (const T beta : betas<T>) {
        const gemm_case<T> product({letters, m, n, k}, some_alpha<T>, beta);
        // The expected array keeps the padding rows of C, so a write between the columns fails as
        // well.
        ASSERT_TRUE(same_values(product.run(), product.exact())) << product;
      }
  EXPECT_EQ(core::live_blocks(), live);
}

TYPED_TEST(GemmRoads, ProductsOfSeveralBlocks) {
  using T = TypeParam;
  for (const gemm_shape shape : {gemm_shape{"TN", 13, 17, 700},
                                 {"TN", 19, 255, 50},
                                 {"TT", 9900, 28, 1},
                                 {"NN", 8100, 3, 2},
                                 {"NT", 5, 200, 200},
                                 {"CC", 67, 5, 135},
                                 // Runs of micro-panels of A, the last one short, down which the
                                 // narrow micro-panels of B go, over two blocks of depth.
                                 {"NN", 205, 101, 340}}) {
    // With beta zero, C starts as NaN: the first block to reach an element has to overwrite it,
    // and blocks further along the depth have to add to it.
    const gemm_case<T> product(shape, some_alpha<T>, T{});
    EXPECT_TRUE(same_values(product.run(), product.exact())) << shape;
  }
}

TYPED_TEST(GemmRoads, FractionsStayWithinTheErrorBound) {
  using T = TypeParam;
  for (const gemm_shape shape :
       {gemm_shape{"NC", 97, 96, 30}, {"NN", 30, 9, 300}, {"CT", 50, 5, 300}}) {
    const gemm_case<T> p(shape, one<T>, T{}, numbers::fractions);
    const auto result = p.run();
    // Samples columns 0, 4, 8 and so on, as each one costs m k products in wide arithmetic.
    for (index j = 0; j < p.n; j += 4)
      for (index i = 0; i < p.m; ++i) {
        wide sum;
        long double size = 0;
        for (index l = 0; l < p.k; ++l) {
          const wide term = widen(p.a(i, l)) * widen(p.b(l, j));
          sum += term, size += std::abs(term);
        }
        // Each of the k steps can lose about one epsilon of the magnitudes gathered so far, hence
        // k epsilon times their sum. The size of the result would be no measure, since terms may
        // cancel.
        ASSERT_TRUE(within(result[p.c.place(i, j)], sum, p.k * epsilon<T> * size)) << shape;
      }
  }
}

TYPED_TEST(GemmRoads, WithoutMemoryBetaIsStillAppliedOnce) {
  using T = TypeParam;
  for (const gemm_shape shape : {gemm_shape{"NN", 99, 97, 15},
                                 {"NC", 97, 96, 9},
                                 {"TN", 15, 17, 37},
                                 {"CT", 49, 71, 3},
                                 {"TC", 13, 35, 139}})
    for (const T beta : betas<T>) {
      const gemm_case<T> product(shape, some_alpha<T>, beta);
      // Read anew for each product, so that the check below demands exactly one refused request
      // and no second attempt.
      const index requests = core::allocation_requests();
      // If beta were applied before the refusal and again afterwards, a beta of -3 would bring in
      // 9 C instead of -3 C.
      EXPECT_TRUE(same_values(product.run_without_memory(), product.exact())) << shape;
      EXPECT_EQ(core::allocation_requests(), requests + 1) << shape;
    }
}

TYPED_TEST(GemmRoads, OnlyTheBlockedRoadAsksForMemory) {
  using T = TypeParam;
  struct row {
    gemm_shape shape;
    std::string_view blocked_for;
  };
  // NN at 96 x 96 x 1 asks for memory in all four types, at 95 x 96 x 1 only in the complex ones.
  // TN with n = k = 13 loses s at m = 11, then d and c at m = 7, and z at m = 3.
  for (const auto& [shape, blocked_for] : {row{{"NN", 96, 96, 1}, "sdcz"},
                                           {{"NN", 95, 96, 1}, "cz"},
                                           {{"NN", 96, 95, 1}, "cz"},
                                           {{"NT", 95, 96, 1}, "dcz"},
                                           {{"NN", 20, 14, 1}, "cz"},
                                           {{"NN", 20, 13, 1}, ""},
                                           {{"TN", 48, 8, 1}, "sdcz"},
                                           {{"TN", 47, 8, 1}, "cz"},
                                           {{"TN", 48, 7, 1}, "cz"},
                                           {{"CN", 48, 7, 1}, "sdcz"},
                                           {{"TN", 12, 13, 13}, "sdcz"},
                                           {{"TN", 12, 13, 12}, "cz"},
                                           {{"TN", 11, 13, 13}, "dcz"},
                                           {{"TN", 7, 13, 13}, "z"},
                                           {{"TN", 3, 13, 13}, ""},
                                           {{"TT", 48, 28, 1}, "sdcz"},
                                           {{"TT", 48, 27, 1}, "cz"}}) {
    const index requests = core::allocation_requests();
    gemm_case<T>(shape, one<T>, T{}).run();
    // The right side is a bool, so it demands one request for a listed type and none for another.
    EXPECT_EQ(core::allocation_requests() - requests,
              blocked_for.find(by_type<T>('s', 'd', 'c', 'z')) != blocked_for.npos)
        << shape;
  }
}

TYPED_TEST(GemmRoads, ZeroAlphaReadsTheOperandsOnlyOnTheRealShortcuts) {
  using T = TypeParam;
  // The flag says whether NaN in B is expected to reach C. TN with 7 columns is a shortcut for
  // real types; with 8 or 1 it is not.
  const std::pair<gemm_shape, bool> cases[] = {
      {{"TN", 5, 7, 3}, !is_complex<T>}, {{"NN", 501, 2, 99}, std::is_same_v<T, double>},
      {{"CN", 5, 7, 3}, false},          {{"TN", 5, 8, 3}, false},
      {{"TN", 5, 1, 3}, false},          {{"NN", 500, 2, 3}, false},
      {{"NN", 501, 2, 100}, false}};
  for (const auto& [shape, reads] : cases)
    for (const T beta : betas<T>) {
      gemm_case<T> product(shape, T{}, beta);
      // Must come before B is poisoned, since exact multiplies its sums by alpha and zero times
      // NaN is NaN. For the same reason a shortcut that does multiply is expected to leave NaN in
      // the whole of C.
      const auto expected =
          reads ? product.model([](index, index) { return poison<T>; }) : product.exact();
      product.b.fill([](index, index) { return poison<T>; });
      EXPECT_TRUE(same_values(product.run(), expected)) << shape;
    }
}

TYPED_TEST(GemmRoads, ZeroAlphaBuildsTheKernelInfoBeforeItsBetaTest) {
  using T = TypeParam;
  // Single precision asks the core about the later processor as it sets the kernel map up, which
  // comes before the test of alpha and beta on every road but the quick return and the shortcuts.
  const std::pair<gemm_shape, bool> cases[] = {
      {{"NN", 500, 2, 3}, true},   {{"TN", 5, 8, 3}, true},  {{"NT", 40, 40, 0}, true},
      {{"CC", 200, 200, 9}, true}, {{"TN", 5, 7, 3}, false}, {{"NN", 0, 5, 5}, false}};
  for (const auto& [shape, asks] : cases)
    for (const T beta : betas<T>) {
      gemm_case<T> product(shape, T{}, beta);
      const std::int64_t queries = core::later_processor_queries();
      const guarded_array<T> c = product.run();
      const bool counted = std::is_same_v<T, float> && asks;
      // A bool again: exactly one query for float where asks is true, and none for the three other
      // types on any of these shapes.
      EXPECT_EQ(core::later_processor_queries() - queries, counted) << shape;
      EXPECT_TRUE(same_values(c, product.exact())) << shape;
    }
}

TYPED_TEST(GemmRoads, LeadingDimensionsBeyondThirtyTwoBits) {
  using T = TypeParam;
  // The shift is done in index because 2^31 does not fit a 32-bit int. Cut to 32 bits, this ld
  // would become -2147483645 and the addresses would go wrong. Fifty such columns span about 400
  // GiB for float.
  constexpr index ld = (index{1} << 31) + 3, columns = 50;
  constexpr std::size_t bytes = columns * ld * sizeof(T);
  // With no reservation, memory is taken for the pages that are touched and not for the whole
  // span.
  void* mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapping == MAP_FAILED) GTEST_SKIP() << "no address space";
  // With huge pages, each touched element could bring in a far larger page.
  madvise(mapping, bytes, MADV_NOHUGEPAGE);

  // A and B share the columns of the mapping.
  const auto spread = [&](const gemm_matrix<T>& x, T* to) {
    // Row t % x.ld and column t / x.ld stay the same while the stride grows to ld. In these shapes
    // A takes at most 49 columns and 42 rows of storage, so B, which starts 100 rows down, does
    // not overlap it.
    for (index t = 0; t < x.stored.size(); ++t) to[t % x.ld + t / x.ld * ld] = x.stored[t];
    return to;
  };
  for (const gemm_shape shape :
       {gemm_shape{"TT", 9, 9, 4}, {"TT", 9, 11, 40}, {"TC", 9, 11, 40}, {"TN", 49, 9, 9}}) {
    gemm_case<T> p(shape, some_alpha<T>, one<T>);
    // Computed first, because the call writes straight into the C that exact reads.
    const auto expected = p.exact();
    const T *a = spread(p.a, static_cast<T*>(mapping)),
            *b = spread(p.b, static_cast<T*>(mapping) + 100);
    by_type<T>(qel_blas_sgemm, qel_blas_dgemm, qel_blas_cgemm, qel_blas_zgemm)(
        p.letters, p.letters + 1, &p.m, &p.n, &p.k, &p.alpha, a, &ld, b, &ld, &p.beta,
        p.c.stored.data(), &p.c.ld);
    EXPECT_TRUE(same_values(p.c.stored, expected)) << shape;
  }
  munmap(mapping, bytes);
}

// Every pointer but the letters and the sizes is null: reading any of them kills the process.
TEST(GemmRoads, AnEmptyProductReadsOnlyItsSizes) {
  // The null arguments begin with k, so emptiness has to be decided from m and n alone. The first
  // call has m zero, the second n.
  const index none = 0, some = 5;
  // This style starts the test program afresh for the child instead of going on from a bare fork,
  // which is unreliable once there are threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child has to end itself with code 0. A fault on a null pointer ends it by a signal, which
  // the predicate does not accept.
  EXPECT_EXIT(
      {
        qel_blas_avx512_kor_xdgemm("N", "N", &none, &some, {}, {}, {}, {}, {}, {}, {}, {}, {});
        qel_blas_avx512_kor_xcgemm("N", "N", &some, &none, {}, {}, {}, {}, {}, {}, {}, {}, {});
        std::exit(0);
      },
      testing::ExitedWithCode(0), "")
      << "an empty product read a null pointer";
}

}  // namespace
}  // namespace qel::test

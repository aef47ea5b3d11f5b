// Integer products on both roads: exact while nothing saturates or rounds, the saturation of the
// tile sums after each pair, the rounding, the packed layouts, and the framework steps.
#include <algorithm>

#include "blas/integer_gemm/integer_gemm.h"
#include "qel/blas.h"
#include "tests/support/check.h"

namespace qel::test {
namespace {

/// One integer product, its arrays and the model of its result.
template <class A, class B>
struct integer_case {
  using O = std::conditional_t<std::is_same_v<A, std::int16_t>, std::int16_t, std::int8_t>;
  // Declaration order matters from here to co. The constructor's initialisers for lda and ldb call
  // transposed(), which reads letters, and the sizes of a, b and c use lda, ldb and ldc, so each
  // must come before what uses it.
  const char* letters;  ///< transa, transb, offsetc.
  index m, n, k;
  float alpha, beta;
  O ao, bo;
  index lda, ldb, ldc;
  guarded_array<A> a;
  guarded_array<B> b;
  guarded_array<std::int32_t> c, co;

  // Each leading dimension exceeds the rows it spans, by 1 for A and C and by 2 for B, so code
  // that takes a row count for a stride reads the wrong elements. co has max(m, n) entries, enough
  // for an offset per row or per column. The default limit of 9 keeps the sums small enough to be
  // exact.
  integer_case(const char* letters, index m, index n, index k, float alpha, float beta, O ao, O bo,
               int limit = 9)
      : letters(letters),
        m(m),
        n(n),
        k(k),
        alpha(alpha),
        beta(beta),
        ao(ao),
        bo(bo),
        lda((transposed(0) ? k : m) + 1),
        ldb((transposed(1) ? n : k) + 2),
        ldc(m + 1),
        a(lda * (transposed(0) ? m : k)),
        b(ldb * (transposed(1) ? k : n)),
        c(ldc * n),
        co(std::max(m, n)) {
    random_source random(m + 7 * n + 31 * k);
    // Signed elements run from -limit to limit, unsigned ones from 0, since a negative value
    // converted to uint8 would turn into a large one.
    for (A& x : a) x = A(random.between(std::is_signed_v<A> ? -limit : 0, limit));
    for (B& x : b) x = B(random.between(std::is_signed_v<B> ? -limit : 0, limit));
    for (std::int32_t& x : c) x = std::int32_t(random.between(-50, 50));
    for (std::int32_t& x : co) x = std::int32_t(random.between(-20, 20));
  }

  // Any letter but N or n counts as a transpose.
  bool transposed(int which) const { return letters[which] != 'N' && letters[which] != 'n'; }
  // Both accessors return index, which is wider than 32 bits, so the models can form products and
  // sums that would overflow an int32 and clamp them afterwards.
  index op_a(index i, index l) const { return a[transposed(0) ? l + i * lda : i + l * lda]; }
  index op_b(index l, index j) const { return b[transposed(1) ? j + l * ldb : l + j * ldb]; }
  std::int32_t offset(index i, index j) const {
    // Clearing bit 0x20 turns an ASCII lower-case letter into its capital, so 'c' and 'C' agree. C
    // takes an offset per row, R one per column, and every other code, known or not, takes co[0].
    const char code = letters[2] & ~0x20;
    return co[code == 'C' ? i : code == 'R' ? j : 0];
  }

  /// The exact value of each element, rounded once. The double road adds co before it rounds,
  /// the integer one after.
  guarded_array<std::int32_t> exact(bool offset_first = false) const {
    // Starting from a copy of c keeps the padding row under each column in the expected result.
    // run() does the same, so a write below row m shows up in the comparison.
    guarded_array<std::int32_t> result = c;
    for (index j = 0; j < n; ++j)
      for (index i = 0; i < m; ++i) {
        index sum = 0;
        for (index l = 0; l < k; ++l) sum += (op_a(i, l) + ao) * (op_b(l, j) + bo);
        // The order matters when halves meet an offset. With alpha * sum + beta * c = -0.5 and co
        // = 1, adding first gives 0.5, which rounds to 1; rounding first gives -1, and adding then
        // gives 0.
        const double x = double(alpha) * double(sum) + double(beta) * c[i + j * ldc] +
                         (offset_first ? offset(i, j) : 0);
        // Halves round away from zero: 1.5 becomes 2 and -1.5 becomes -2. The clamp comes before
        // the conversion because a double outside the int32 range has no defined conversion.
        result[i + j * ldc] =
            std::int32_t(std::clamp<double>(x >= 0 ? std::floor(x + 0.5) : std::ceil(x - 0.5),
                                            INT32_MIN, INT32_MAX)) +
            (offset_first ? 0 : offset(i, j));
      }
    return result;
  }

  // The setting that chooses the road holds for the life of `road`, so it has to be built before
  // the call. The product goes into a copy of c, which leaves the case unchanged and lets one case
  // serve both roads.
  guarded_array<std::int32_t> run(bool integer_road) const {
    const core::scoped_settings road({.later_processor = integer_road});
    guarded_array<std::int32_t> result = c;
    // The two entries take different element types and so have different function types. A
    // conditional expression could not yield either one; if constexpr discards the branch that
    // does not fit.
    const auto entry = [&] {
      if constexpr (std::is_same_v<A, std::int16_t>)
        return qel_blas_avx512_kor_xgemm_s16s16s32;
      else
        return qel_blas_avx512_kor_xgemm_s8u8s32;
    }();
    // Everything goes by address, as in the Fortran convention, the three letters as neighbouring
    // characters of one string.
    entry(letters, letters + 1, letters + 2, &m, &n, &k, &alpha, a.data(), &lda, &ao, b.data(),
          &ldb, &bo, &beta, result.data(), &ldc, co.data());
    return result;
  }
};

template <class Pair>
class IntegerGemm : public testing::Test {};
using forms =
    testing::Types<std::pair<std::int16_t, std::int16_t>, std::pair<std::int8_t, std::uint8_t>>;
TYPED_TEST_SUITE(IntegerGemm, forms);

// Whole alphas and betas leave nothing to round, so adding co before or after the rounding gives
// the same value and one model serves both roads. The largest possible sum is 9 * (9 + 1) * 1500 =
// 135,000, far from the limits of an int32. The row with alpha 0 expects 3 * c plus the offset.
TYPED_TEST(IntegerGemm, BothRoadsAreExactWhileNothingSaturates) {
  using A = typename TypeParam::first_type;
  using B = typename TypeParam::second_type;
  struct row {
    const char* letters;
    index m, n, k;
    float alpha, beta;
    int ao, bo;
  };
  // The direct tiles, the scratch with each offset, more than one block of depth, odd depths.
  for (const row r : {row{"NNF", 17, 29, 9, 1, 0, 0, 0},
                      {"TNF", 33, 45, 3, 1, 1, 0, 0},
                      {"NTR", 20, 61, 1000, 2, -3, 1, 0},
                      {"TTC", 19, 30, 700, -1, 1, -2, 3},
                      {"nnf", 40, 17, 1500, 3, 0, 0, -1},
                      {"ntc", 5, 80, 50, 1, 2, 4, 5},
                      {"NNR", 300, 31, 60, 0, 3, 1, 1}}) {
    const integer_case<A, B> p(r.letters, r.m, r.n, r.k, r.alpha, r.beta, r.ao, r.bo);
    const auto expected = p.exact();
    EXPECT_TRUE(same_values(p.run(false), expected)) << r.letters << " " << r.k;
    EXPECT_TRUE(same_values(p.run(true), expected)) << r.letters << " " << r.k << " integer";
  }
}

TYPED_TEST(IntegerGemm, EitherStorageGivesThePackedLayoutAndSums) {
  using A = typename TypeParam::first_type;
  using B = typename TypeParam::second_type;
  random_source random(5);
  // Sources exactly as large as the block, so that a read past it is a crash; panels filled with
  // a marker, so that a position left unwritten shows.
  constexpr std::int16_t marker = 0x5555;
  // The second parameter is a tag whose type selects E; its value is unused. The draws cover the
  // whole range of E, extremes included, so a wrong widening to int16 shows.
  const auto values = [&]<class E>(index size, E) {
    guarded_array<E> x(size);
    for (E& v : x)
      v = E(random.between(std::numeric_limits<E>::min(), std::numeric_limits<E>::max()));
    return x;
  };
  // Rows of A: a whole and a part panel; depths: runs of 32, 16 and 8 steps and what is left.
  for (const auto& [m, k] :
       {std::pair<index, index>{16, 32}, {16, 56}, {33, 61}, {16, 8}, {5, 9}, {48, 100}, {17, 7}}) {
    SCOPED_TRACE(testing::Message() << "A " << m << " x " << k);
    // Depth is padded to a multiple of 8 and rows to a multiple of 16: 33 x 61 takes 48 x 64
    // entries.
    const index k8 = (k + 7) / 8 * 8, rows = (m + 15) / 16 * 16;
    const guarded_array<A> a = values(m * k, A{});  // Stored transposed: (i, l) at i k + l.
    // The model relies on fresh arrays being zero. Places that no element maps to stay zero in
    // `expected`, so the packer has to write zeros into the padding instead of leaving the marker
    // there.
    guarded_array<std::int16_t> expected(rows * k8), panel(rows * k8, marker);
    guarded_array<std::int32_t> expected_sums(m), sums(m);
    for (index i = 0; i < m; ++i)
      for (index l = 0; l < k; ++l) {
        // Panels of 16 rows follow one another, and within a panel two neighbouring depths of a
        // row lie side by side. With k8 = 64, element (17, 3) lands at 1024 for the panel, + 32
        // for the second pair of depths, + 2 for the row, + 1 for the odd depth = 1059.
        expected[i / 16 * 16 * k8 + l / 2 * 32 + i % 16 * 2 + l % 2] = a[i * k + l];
        expected_sums[i] =
            std::int32_t(std::uint32_t(expected_sums[i]) + std::uint32_t(a[i * k + l]));
      }
    blas::pack_a_panel<A>(m, k, a.data(), k, true, panel.data(), sums.data());
    EXPECT_TRUE(same_values(panel, expected));
    EXPECT_TRUE(same_values(sums, expected_sums));
  }
  // Columns of B: panels of 28 and 16, single columns after them, and fewer than 16 in all.
  for (const auto& [k, n] :
       {std::pair<index, index>{9, 16}, {13, 28}, {40, 61}, {7, 44}, {20, 15}, {1, 31}, {16, 75}}) {
    SCOPED_TRACE(testing::Message() << "B " << k << " x " << n);
    const index k8 = (k + 7) / 8 * 8;
    const guarded_array<B> b = values(k * n, B{});  // Stored transposed: (l, j) at l n + j.
    guarded_array<std::int16_t> expected(n * k8), panel(n * k8, marker);
    guarded_array<std::int32_t> expected_sums(n), sums(n);
    for (index j0 = 0, width = 0; j0 < n; j0 += width) {
      // Widths are taken greedily: 75 columns split into 28, 28, 16 and three single ones, and 15
      // columns are all single. Columns are not padded, so the panel holds n * k8 entries, whereas
      // A's rows are rounded up.
      width = n - j0 >= 28 ? 28 : n - j0 >= 16 ? 16 : 1;
      for (index j = j0; j < j0 + width; ++j)
        for (index l = 0; l < k; ++l) {
          // Here eight depths of one column lie side by side. For k = 40 and n = 61, element (9,
          // 30) is in the panel that starts at column 28: 28 * 40 + 1 * 28 * 8 + 2 * 8 + 1 = 1361.
          expected[j0 * k8 + l / 8 * width * 8 + (j - j0) * 8 + l % 8] = b[l * n + j];
          expected_sums[j] += b[l * n + j];
        }
    }
    blas::pack_b_panel<B>(k, n, b.data(), n, true, panel.data(), sums.data());
    EXPECT_TRUE(same_values(panel, expected));
    EXPECT_TRUE(same_values(sums, expected_sums));
  }
}

TEST(IntegerGemm, TileSumsSaturateAfterEachPairInRisingDepth) {
  // alpha 1, beta 0 and no offsets: the tiles write into C. Every pair of -32768 is 2^31.
  for (const index k : {index{9}, index{900}}) {
    integer_case<std::int16_t, std::int16_t> p("NNF", 18, 30, k, 1, 0, 0, 0);
    random_source random(3);
    // A zero draw gives 32767, any other -32768. Mixed signs pull a saturated sum back, which
    // makes the order of the additions visible: 2^31 clamps to 2147483647, and a following pair of
    // -2147418112 leaves 65535 where the exact sum is 65536.
    for (std::int16_t& x : p.a) x = random.between(0, 3) ? -32768 : 32767;
    for (std::int16_t& x : p.b) x = random.between(0, 2) ? -32768 : 32767;
    // Code F adds co[0], which the constructor filled at random, so it has to be cleared by hand.
    p.co[0] = 0;
    guarded_array<std::int32_t> expected = p.c;
    // Above 864 the model takes half the depth, rounded up to a multiple of 8: 900 gives blocks of
    // 456 and 444. A depth of 9 stays in one block.
    const index kc = k > 864 ? (k / 2 + 7) / 8 * 8 : k;  // The blocks of depth.
    for (index j = 0; j < p.n; ++j)
      for (index i = 0; i < p.m; ++i) {
        std::uint32_t total = 0;
        // Each block starts a new saturating sum, and the blocks' sums are added modulo 2^32. Two
        // blocks that both end at 2147483647 give -2, not a saturated value.
        for (index l0 = 0; l0 < k; l0 += kc) {
          index sum = 0;
          for (index l = l0; l < std::min(l0 + kc, k); l += 2) {
            // An odd depth leaves its last step without a partner, which counts as a pair with 0.
            // Blocks begin at multiples of 8, so no pair straddles two of them.
            sum +=
                p.op_a(i, l) * p.op_b(l, j) + (l + 1 < k ? p.op_a(i, l + 1) * p.op_b(l + 1, j) : 0);
            sum = std::clamp<index>(sum, INT32_MIN, INT32_MAX);
          }
          total += std::uint32_t(sum);  // The blocks add and wrap.
        }
        expected[i + j * p.ldc] = std::int32_t(total);
      }
    EXPECT_TRUE(same_values(p.run(true), expected)) << k;
  }
}

TEST(IntegerGemm, RoundingAndSaturationOfTheResult) {
  integer_case<std::int16_t, std::int16_t> p("NNF", 2, 1, 1, 0.5, 0, 0, 0);
  // The two elements are 0.5 * 3 = 1.5 and 0.5 * -3 = -1.5. Rounding by floor(x + 0.5) alone would
  // turn the second into -1.
  p.a[0] = 3, p.a[1] = -3, p.b[0] = 1, p.co[0] = 0;
  for (const bool integer_road : {false, true}) {
    const auto c = p.run(integer_road);
    EXPECT_EQ(std::vector<std::int32_t>(c.begin(), c.begin() + 2), (std::vector{2, -2}));
  }
  integer_case<std::int16_t, std::int16_t> large("NNF", 2, 1, 2, 1.5e5f, 0, 0, 0);
  // lda is 3, so a[3] and a[4] are the second column and a[2] is padding. The elements come to
  // 150,000 * 20,000 = 3e9 and its negative, both outside int32, so they must stop at its two
  // ends.
  large.a[0] = 20000, large.a[1] = -20000, large.a[3] = 0, large.a[4] = 0, large.b[0] = 1;
  large.b[1] = 0, large.co[0] = 0;
  const auto c = large.run(false);
  EXPECT_EQ(std::vector<std::int32_t>(c.begin(), c.begin() + 2),
            (std::vector{INT32_MAX, INT32_MIN}));

  integer_case<std::int8_t, std::uint8_t> bytes("NNF", 3, 2, 4, 1, 0, 0, -1);
  // 255 plus the offset of -1 is 254, four times over. Read as a signed byte, 255 would be -1 and
  // the element -8.
  std::fill(bytes.b.begin(), bytes.b.end(), 255);
  std::fill(bytes.a.begin(), bytes.a.end(), 1);
  bytes.co[0] = 0;
  for (const bool integer_road : {false, true}) {
    EXPECT_EQ(bytes.run(integer_road)[0], 4 * 254);
  }
}

TYPED_TEST(IntegerGemm, WithoutAProductOrWithoutMemory) {
  using A = typename TypeParam::first_type;
  using B = typename TypeParam::second_type;
  // C alone, scaled and offset: whole vectors of a column and the rows after them.
  for (const auto& [letters, beta] :
       {std::pair<const char*, float>{"NNC", 0.5f}, {"NNR", 1}, {"NNF", -2.5f}, {"NNX", 1}}) {
    for (const index k : {index{0}, index{5}}) {
      // Two ways to have no product: k = 0 with alpha 1, and k = 5 with alpha 0. Both have to give
      // beta * C plus the offset.
      integer_case<A, B> p(letters, 21, 7, k, k ? 0 : 1, beta, 0, 0);
      // Odd values under a beta of 0.5 or -2.5 give halves, where the two orders of offset and
      // rounding differ: -1.5 with an offset of 2 becomes 1 if the offset is added first and 0 if
      // it is added last.
      for (index i = 0; i < p.ldc * p.n; ++i) p.c[i] = i % 2 ? 3 : -3;
      // An unknown code adds nothing on the integer road; the double road reads it as F.
      integer_case<A, B> model = p;
      if (letters[2] == 'X') std::ranges::fill(model.co, 0);
      EXPECT_TRUE(same_values(p.run(false), p.exact(true))) << letters << k;
      EXPECT_TRUE(same_values(p.run(true), model.exact())) << letters << k;
    }
  }
  const integer_case<A, B> p("TNR", 30, 40, 50, 2, 1, 1, 1);
  const char* name = std::is_same_v<A, std::int16_t> ? "GEMM_S16S16S32" : "GEMM_S8U8S32";
  for (const bool integer_road : {false, true}) {
    core::report_log log;
    // Whichever allocation is refused, C must come back as it was given, with a single report
    // under the road's own name, which has a leading X on the double road. The count below fixes
    // the number of allocations in a call, so adding or merging a buffer changes it.
    const int refusals = refuse_each_allocation([&] {
      const auto result = p.run(integer_road);
      if (refusal_met()) {
        EXPECT_TRUE(same_values(result, p.c));
        const auto reports = log.take();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].routine, integer_road ? name : std::string("X") + name);
      }
    });
    EXPECT_EQ(refusals, integer_road ? 2 : 3) << integer_road;
  }
}

TYPED_TEST(IntegerGemm, FrameworkStepsAndThePackedADriver) {
  using A = typename TypeParam::first_type;
  using B = typename TypeParam::second_type;
  constexpr bool wide = std::is_same_v<A, std::int16_t>;
  const auto map_for = [](int kernel) {
    gemm_core_record thread{};
    thread.kernel_index = kernel;
    gemm_kernel_map map{};
    (wide ? qel_blas_avx512_kor_gemm_s16s16s32_map_thread_to_kernel
          : qel_blas_avx512_kor_gemm_s8u8s32_map_thread_to_kernel)(&thread, &map);
    return map;
  };
  // The thread's kernel index selects the map. The blocked map's mr 16, nr 28 and ku 8 are the row
  // panel, the widest column panel and the depth step of the packed layouts tested above.
  const gemm_kernel_map blocked = map_for(0), selfpack = map_for(5), packed = map_for(1);
  EXPECT_EQ((std::vector<index>{blocked.mode, blocked.mr, blocked.nr, blocked.ku}),
            (std::vector<index>{2, 16, 28, 8}));
  EXPECT_EQ((std::vector<index>{selfpack.mode, selfpack.mr, selfpack.nr, selfpack.ku}),
            (std::vector<index>{16, wide ? 32 : 64, 8, 1}));
  EXPECT_EQ(packed.mode, 4u);

  const auto init_buffers = wide ? qel_blas_avx512_kor_gemm_s16s16s32_initialize_buffers
                                 : qel_blas_avx512_kor_gemm_s8u8s32_initialize_buffers;
  const auto init_info = wide ? qel_blas_avx512_kor_gemm_s16s16s32_initialize_kernel_info
                              : qel_blas_avx512_kor_gemm_s8u8s32_initialize_kernel_info;
  const auto sizes = [&](index m, index n, index k) {
    gemm_int_matrix_desc a{}, b{};
    a.view.rows = m, a.view.cols = k, b.view.rows = k, b.view.cols = n;
    gemm_int_buffers buffers{};
    init_buffers(&a, &b, &blocked, &buffers);
    return std::vector<index>{buffers.mc, buffers.nc, buffers.kc};
  };
  // All three stay multiples of the tile: 9888 = 618 * 16, 336 = 12 * 28, 224 = 8 * 28, and 752 is
  // half of 1500 rounded up to a multiple of 8.
  EXPECT_EQ(sizes(20'000, 1000, 1500),
            (std::vector<index>{9888, wide ? 336 : 224, wide ? 752 : 672}));
  // Sizes below one tile still get a whole one, 16 by 28, and a depth of 128.
  EXPECT_EQ(sizes(5, 5, 3), (std::vector<index>{16, 28, 128}));
  EXPECT_EQ(sizes(5, 100, 2000)[2], wide ? 864 : 672);

  // The packed-A driver, as a core would drive it: A packed whole once, then the products.
  integer_case<A, B> p("TNR", 37, 70, 45, 2, 1, 3, -2);
  const auto expected = p.exact();
  const char* letters = p.letters;
  // The descriptor keeps pointers into p for the letters and the offsets, so p has to outlive each
  // driver call below.
  gemm_int_op_desc op{
      nullptr, nullptr, nullptr, letters, letters + 1,     letters + 2, p.alpha, p.beta,     2, 2,
      2,       1,       0,       1,       gemm_op_integer, &p.ao,       &p.bo,   p.co.data()};
  const auto view = [](const void* data, index rows, index cols, index ld, index es,
                       std::uint32_t flags, const void* offset) {
    gemm_int_matrix_desc v{};
    v.view = {const_cast<void*>(data), rows, cols, ld, 0, 0, rows, es, flags, nullptr};
    v.offset = offset;
    return v;
  };
  const gemm_int_matrix_desc a = view(p.a.data(), p.m, p.k, p.lda, sizeof(A), 2, &p.ao),
                             b = view(p.b.data(), p.k, p.n, p.ldb, sizeof(B), 1, &p.bo);
  // The descriptor c points at this array's storage. Later runs therefore restore C by copying
  // into it and do not assign a new array.
  guarded_array<std::int32_t> result = p.c;
  const gemm_int_matrix_desc c = view(result.data(), p.m, p.n, p.ldc, 4, 0, p.co.data());
  gemm_int_kernel_info info{};
  init_info(&op, &a, &b, &c, &packed, &info);
  EXPECT_STREQ(info.name, wide ? "GEMM_S16S16S32" : "GEMM_S8U8S32");
  gemm_int_buffers buffers{};
  init_buffers(&a, &b, &info.map, &buffers);
  EXPECT_EQ(buffers.buf_mode, gemm_buffer_b);
  // The packed map asks for a block for B alone. The mode has to be changed before get_bufs, which
  // works from it, so that A's panel gets room too.
  buffers.buf_mode = gemm_buffer_both;
  ASSERT_EQ(buffers.get_bufs(&buffers), 0);
  ASSERT_NE(buffers.block, nullptr);
  // The element addresses of a transposed A.
  gemm_int_matrix_desc source = a;
  // Element (i, j) of the transposed A is at j + i * ld. With ld = 46, element (2, 3) is 3 + 92 =
  // 95 elements from the base.
  source.view.elem_addr = [](int64_t i, int64_t j, const gemm_matrix_desc* v) -> void* {
    return static_cast<char*>(v->base) + (j + i * v->ld) * v->elem_size;
  };
  // Each packer receives the other operand's offset: in (a + ao) * (b + bo) the sums over A are
  // what bo multiplies.
  info.pack_a(&source, &buffers.a_panel, nullptr, nullptr, &p.bo);
  gemm_int_matrix_desc b_source = b;
  b_source.view.elem_addr = [](int64_t i, int64_t j, const gemm_matrix_desc* v) -> void* {
    return static_cast<char*>(v->base) + (i + j * v->ld) * v->elem_size;
  };
  // A goes in as the plain descriptor because its panel is already packed; B still needs element
  // addresses, since the driver packs it as it goes.
  EXPECT_EQ(info.driver(&op, &a, &b_source, &c, &buffers, &info), 0);
  EXPECT_TRUE(same_values(result, expected));
  buffers.free_bufs(&buffers);
  if constexpr (wide) {
    // A column of B deeper than a 32-bit sum of its largest values holds: the sum wraps.
    constexpr index deep = 70'000;
    guarded_array<B> column(deep, B(32'767));
    gemm_int_matrix_desc deep_b = view(column.data(), deep, 1, deep, sizeof(B), 1, &p.bo);
    deep_b.view.elem_addr = b_source.view.elem_addr;
    guarded_array<std::int16_t> panel(deep + 8);
    guarded_array<std::int32_t> sums(1);
    gemm_int_matrix_desc packed_b{};
    packed_b.view.base = panel.data(), packed_b.sums = sums.data();
    const A ao = 1;
    info.pack_b(&deep_b, &packed_b, nullptr, nullptr, &ao);
    // 70,000 * 32,767 = 2,293,690,000 is past 2^31 - 1, so the stored sum has to be
    // -2,001,277,296.
    EXPECT_EQ(sums[0], std::int32_t(std::uint32_t(deep * 32'767)));
  }
  // The same, with A's panel from a block of its own and B's from another, alone or as copies.
  for (const std::int32_t b_mode : {gemm_buffer_b, gemm_buffer_b_copies}) {
    SCOPED_TRACE(b_mode);
    gemm_int_buffers for_a{}, for_b{};
    init_buffers(&a, &b, &info.map, &for_a);
    init_buffers(&a, &b, &info.map, &for_b);
    for_a.buf_mode = gemm_buffer_a, for_b.buf_mode = b_mode;
    ASSERT_EQ(for_a.get_bufs(&for_a), 0);
    ASSERT_EQ(for_b.get_bufs(&for_b), 0);
    ASSERT_NE(for_a.block, nullptr);
    ASSERT_NE(for_b.block, nullptr);
    info.pack_a(&source, &for_a.a_panel, nullptr, nullptr, &p.bo);
    // The driver receives a single record, so B's panel is lent to A's. for_b owns that memory and
    // must not be freed before the driver returns; each record then frees its own block.
    for_a.b_panel = for_b.b_panel;
    std::ranges::copy(p.c, result.begin());
    EXPECT_EQ(info.driver(&op, &a, &b_source, &c, &for_a, &info), 0);
    EXPECT_TRUE(same_values(result, expected));
    for_a.free_bufs(&for_a);
    for_b.free_bufs(&for_b);
  }
  // The blocked driver given a record of this library's: it works in a block of its own, which it
  // releases, and leaves the caller's alone.
  gemm_int_kernel_info blocked_info{};
  init_info(&op, &a, &b, &c, &blocked, &blocked_info);
  gemm_int_buffers record{};
  init_buffers(&a, &b, &blocked_info.map, &record);
  ASSERT_EQ(record.get_bufs(&record), 0);
  void* const callers_block = record.block;
  std::ranges::copy(p.c, result.begin());
  // This driver packs A itself, hence `source` with its element addresses instead of the plain
  // descriptor.
  EXPECT_EQ(blocked_info.driver(&op, &source, &b_source, &c, &record, &blocked_info), 0);
  EXPECT_TRUE(same_values(result, expected));
  EXPECT_EQ(record.block, callers_block);
  // Only the block of `record` may be live here, which also proves that the blocks of the earlier
  // runs were released.
  EXPECT_EQ(core::live_blocks(), 1);
  record.free_bufs(&record);
  EXPECT_EQ(core::live_blocks(), 0);
  // A mode that get_bufs does not know gives 1, where success gives 0.
  buffers.buf_mode = 7;
  EXPECT_EQ(buffers.get_bufs(&buffers), 1);
}

}  // namespace
}  // namespace qel::test

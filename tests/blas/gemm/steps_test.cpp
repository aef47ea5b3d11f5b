// The exported steps: maps, buffers, packing, scaling, and the drivers as the core reaches them.
#include "tests/blas/gemm/steps.h"

#include "blas/gemm/slots.h"

namespace qel::test {
namespace {

using sizes = std::vector<index>;

// This fixture is for steps that exist for all four element types; tests tied to one type or to
// the later processor's float layout use plain TEST with the same suite name. The steps build on
// each other: a kernel index gives a map, the map and the operands give the block sizes and the
// driver, and the driver works on the records it is handed and may change them.
template <class T>
class GemmSteps : public testing::Test {};
TYPED_TEST_SUITE(GemmSteps, element_types);

TYPED_TEST(GemmSteps, TheCoresIndexChoosesModeAndShape) {
  using T = TypeParam;
  // The three rounded sizes are mr, nr and ku taken up to a whole number of vector lanes: for
  // float, 28 becomes 32 and a ku of 1 becomes 16.
  const auto shape = [](const gemm_kernel_map& m) {
    return sizes{m.word0, m.mr, m.nr, m.ku, m.mr_rounded, m.nr_rounded, m.ku_rounded};
  };
  const sizes ordinary = by_type<T>(sizes{2, 16, 28, 1, 16, 32, 16}, sizes{2, 8, 28, 1, 8, 32, 8},
                                    sizes{2, 8, 14, 1, 8, 16, 8}, sizes{2, 4, 14, 1, 4, 16, 4});
  const sizes selfpack = by_type<T>(sizes{4, 48, 8, 1, 48, 16, 16}, sizes{4, 24, 8, 1, 24, 8, 8},
                                    sizes{4, 24, 4, 1, 24, 8, 8}, sizes{4, 12, 4, 1, 12, 4, 4});
  // Indices 2, 6 and -1 get the same mode as 0, so mode 2 is also the answer to an index without a
  // mode of its own.
  for (const auto& [kernel, mode] :
       {std::pair{0, 2u}, {1, 4u}, {2, 2u}, {3, 32u}, {5, 16u}, {6, 2u}, {-1, 2u}}) {
    gemm_kernel_map map = map_for<T>(kernel);
    EXPECT_EQ(map.mode, mode);
    EXPECT_EQ(shape(map), mode == 16 ? selfpack : ordinary);
    // Variant 1 changes ku for float alone, and not in the self-packing mode.
    EXPECT_EQ(map_for<T>(kernel, 1).ku, (std::is_same_v<T, float> && mode != 16 ? 4 : 1));
    EXPECT_EQ(map.fill(&map, {}, {}, {}), 1);
    // The same call that has just returned 1 must return 0 once the map's nr is no longer a shape
    // it knows.
    map.nr = 5;
    EXPECT_EQ(map.fill(&map, {}, {}, {}), 0);
  }
  EXPECT_EQ(GEMM_STEP(T, api_support)(), 4);
}

TEST(GemmSteps, Versions) {
  EXPECT_EQ(qel_blas_avx512_kor_get_kernel_api_version(), 2);
  EXPECT_EQ(qel_blas_avx512_kor_get_ikernel_api_version(), 1);
  // Only the ikernel version depends on the processor, so it is asked for once before this setting
  // takes hold and once after.
  const core::scoped_settings later({.later_processor = true});
  EXPECT_EQ(qel_blas_avx512_kor_get_ikernel_api_version(), 2);
}

template <class T>
gemm_buffers buffers_for(index m, index n, index k,
                         gemm_kernel_map map = map_for<T>(blocked_kernel)) {
  // Block sizes follow from the dimensions alone, so the descriptors need no storage behind them.
  const auto a = blas::describe_matrix<T>(nullptr, m, k, m),
             b = blas::describe_matrix<T>(nullptr, k, n, k);
  gemm_buffers buffers{};
  GEMM_STEP(T, initialize_buffers)(&a, &b, &map, &buffers);
  return buffers;
}

TEST(GemmSteps, BlockSizes) {
  const gemm_kernel_map later = map_for<float>(blocked_kernel, 1);
  // The expected sizes are mc, nc and kc. Small m is rounded up to whole row panels, 3 to 8 and 9
  // to 16 for double, and large m meets a cap, 5000 giving 4992. Depth does not go below 128, even
  // for k = 1. A depth just over the limit is halved: 671 gives 335, and on the later float road
  // 338 gives 169, rounded up to 172 because that layout groups depth in fours.
  const std::pair<gemm_buffers, sizes> cases[] = {
      {buffers_for<double>(3, 5, 1), {8, 28, 128}},
      {buffers_for<double>(5000, 1000, 47), {4992, 28, 128}},
      {buffers_for<double>(9, 1000, 336), {16, 112, 336}},
      {buffers_for<double>(9, 30, 671), {16, 56, 335}},
      {buffers_for<float>(10'000, 1000, 672), {9888, 224, 336}},
      {buffers_for<float>(1, 1000, 700, later), {16, 336, 432}},
      {buffers_for<float>(1, 1, 338, later), {16, 28, 172}},
      {buffers_for<cfloat>(5000, 15, 10), {4992, 28, 128}},
      {buffers_for<cdouble>(5000, 1000, 48), {2496, 56, 128}}};
  for (const auto& [buffers, expected] : cases)
    EXPECT_EQ((sizes{buffers.mc, buffers.nc, buffers.kc}), expected);
}

TYPED_TEST(GemmSteps, PanelsLieInTheirBlockAfterABoundary) {
  using T = TypeParam;
  constexpr index page = 4096, huge = 2 << 20, none = 0;
  // A boundary of none means that the panel must not be given at all. The offset is in bytes past
  // the boundary.
  struct row {
    std::uint32_t source;
    int mode, result;
    index a_boundary, b_boundary, offset;
  };
  const index live = core::live_blocks();
  // The same mode number means different things for the two sources: mode 3 gives both panels from
  // source 0, but none from source 2, where it still counts as success. The last mode listed for
  // each source is the one that fails with 1.
  for (const row r : {row{0, 1, 0, huge, none, 128},
                      {0, 2, 0, none, page, 128},
                      {0, 3, 0, page, huge, 128},
                      {0, 4, 0, none, huge, 0},
                      {0, 5, 1, none, none, 0},
                      {2, 1, 0, huge, none, 128},
                      {2, 2, 0, none, huge, 128},
                      {2, 3, 0, none, none, 0},
                      {2, 4, 0, none, huge, 0},
                      {2, 5, 0, huge, none, 0},
                      {2, 6, 1, none, none, 0}}) {
    SCOPED_TRACE(testing::Message() << "source " << r.source << ", mode " << r.mode);
    gemm_kernel_map map = map_for<T>(blocked_kernel);
    map.buffer_source = r.source;
    gemm_buffers buffers = buffers_for<T>(100, 50, 200, map);
    buffers.buf_mode = r.mode;
    EXPECT_EQ(buffers.get_bufs(&buffers), r.result);
    // The record owns a block exactly when it gives out at least one panel.
    EXPECT_EQ(buffers.block != nullptr, r.a_boundary || r.b_boundary);
    for (const auto& [panel, boundary] :
         {std::pair{buffers.a_panel, r.a_boundary}, {buffers.b_panel, r.b_boundary}}) {
      ASSERT_EQ(panel.base != nullptr, boundary != none);
      if (!panel.base) continue;
      EXPECT_EQ(index(std::uintptr_t(panel.base) % boundary), r.offset);
      // Writing the whole panel shows that its full extent, and not just its start, lies in usable
      // memory.
      std::fill_n(static_cast<T*>(panel.base), panel.rows * panel.cols, T{});
      // The header is checked only for source 2 with panels set off from their boundary, which
      // leaves modes 1 and 2.
      if (r.source == 0 || r.offset == 0) continue;
      const index* h = buffers.header;
      // The first header entry counts elements, not bytes, from the start of the block to the
      // panel.
      EXPECT_EQ(static_cast<T*>(buffers.block) + h[0], panel.base);
      EXPECT_EQ((sizes{h[1], h[2], h[3], h[10], h[11], h[20]}),
                (sizes{buffers.mc, buffers.nc, 200, r.mode - 1, -1, 3}));
    }
    // This runs for the failed and the empty modes too, so releasing a record without a block has
    // to be harmless.
    GEMM_STEP(T, free_bufs)(&buffers);
    EXPECT_EQ(buffers.block, nullptr);
  }
  EXPECT_EQ(core::live_blocks(), live);
}

/// The packed form of the `extent` x `depth` elements that `element(t, p)` gives.
template <class T>
std::vector<T> packed(index extent, index depth, index full,
                      const std::function<T(index, index)>& element) {
  std::vector<T> all;
  for (index first = 0, width = full; first < extent; first += width) {
    // What is left after the full panels is cut into falling powers of two: 31 rows with panels of
    // 16 give 16, 8, 4, 2 and 1, and 55 columns with panels of 28 give 28, 16, 8, 2 and 1. The
    // step of the outer loop uses the reduced width, so no element is skipped or padded.
    if (width > extent - first) width = index(std::bit_floor(std::uint64_t(extent - first)));
    for (index p = 0; p < depth; ++p)
      for (index t = first; t < first + width; ++t) all.push_back(element(t, p));
  }
  return all;
}

TYPED_TEST(GemmSteps, PackedLayout) {
  using T = TypeParam;
  using entry = void (*)(const gemm_matrix_desc*, gemm_matrix_desc*, const T*);
  // Real types have no conjugating packers; their null entries are skipped below.
  const std::tuple<const char*, entry, entry> entries[] = {
      {"NN", GEMM_STEP(T, copyan), GEMM_STEP(T, copybn)},
      {"TT", GEMM_STEP(T, copyat), GEMM_STEP(T, copybt)},
      {"CC",
       by_type<T>(nullptr, nullptr, qel_blas_avx512_kor_cgemm_copyac,
                  qel_blas_avx512_kor_zgemm_copyac),
       by_type<T>(nullptr, nullptr, qel_blas_avx512_kor_cgemm_copybc,
                  qel_blas_avx512_kor_zgemm_copybc)}};
  for (const auto& [letters, pack_a, pack_b] : entries)
    for (const T alpha : {one<T>, make<T>(0.7, -0.9)}) {
      if (!pack_a) continue;
      gemm_case<T> p({letters, 31, 55, 19}, alpha, one<T>, numbers::fractions);
      // For complex types the product takes 0 times infinity into the real part, which gives NaN,
      // so a packer that merely copied when alpha is one would be noticed.
      p.a.stored[0] = p.b.stored[0] = make<T>(1, INFINITY);  // Even 1 times this is not itself.
      const gemm_call<T> call(p);
      const auto check = [&](entry pack, const gemm_matrix_desc& source,
                             const std::vector<T>& expected) {
        guarded_array<T> memory(std::ssize(expected));
        // The panel starts with no size, as the packer has to fill that in: depth as rows and
        // extent as columns, 19 by 31 for A.
        gemm_matrix_desc panel = blas::describe_matrix(memory.data(), 0, 0, 0);
        pack(&source, &panel, &alpha);
        EXPECT_TRUE(same_bits(memory, expected)) << p;
        EXPECT_EQ((sizes{panel.rows, panel.cols}), (sizes{p.k, memory.size() / p.k}));
      };
      check(pack_a, call.a, packed<T>(p.m, p.k, call.info.map.mr, [&](index i, index l) {
              return unfused_product(alpha, p.a(i, l));
            }));
      check(pack_b, call.b, packed<T>(p.n, p.k, call.info.map.nr, [&](index j, index l) {
              return unfused_product(alpha, p.b(l, j));
            }));
    }
}

TEST(GemmSteps, PackedLayoutOfTheLaterProcessor) {
  // The depth of 21 is padded to 24, a multiple of four.
  constexpr index m = 20, n = 46, k = 21, depth = 24;
  for (const char* letters : {"NN", "TT"}) {
    gemm_case<float> p({letters, m, n, k}, -0.7f, 1, numbers::fractions);
    std::vector<float> a(32 * depth), b(n * depth);
    for (index l = 0; l < k; ++l) {
      // A fills two panels of 16 rows, and the 12 rows beyond m stay zero. Row 17 at step 2 lands
      // at 16 * 24 + 16 * 2 + 1 = 417.
      for (index i = 0; i < m; ++i) a[i / 16 * 16 * depth + 16 * l + i % 16] = p.alpha * p.a(i, l);
      for (index j = 0; j < n; ++j) {
        // The 46 columns make panels of 28, 16, 1 and 1. Within a panel, four steps of one column
        // lie side by side: column 30 at step 5 lands at 28 * 24 + 4 * 16 + 4 * 2 + 1 = 745.
        const index first = j < 28 ? 0 : j < 44 ? 28 : j, width = j < 28 ? 28 : j < 44 ? 16 : 1;
        b[first * depth + l / 4 * 4 * width + 4 * (j - first) + l % 4] = p.alpha * p.b(l, j);
      }
    }
    const gemm_call<float> call(p, map_for<float>(blocked_kernel, 1));
    for (const auto& [pack, source, expected] :
         {std::tuple{call.info.pack_a, call.a, a}, {call.info.pack_b, call.b, b}}) {
      // Starting from poison proves that the packer writes the zeros of the padding itself.
      guarded_array<float> memory(std::ssize(expected), poison<float>);
      gemm_matrix_desc panel = blas::describe_matrix(memory.data(), 0, 0, 0);
      pack(&source, &panel, &p.alpha, nullptr);
      EXPECT_TRUE(same_bits(memory, expected)) << letters;
    }
  }
}

TYPED_TEST(GemmSteps, Scaling) {
  using T = TypeParam;
  // A negative zero has to count as zero, so C is cleared to positive zeros and not multiplied.
  for (const T beta : {-T{}, make<T>(0.3, 0.6)}) {
    gemm_case<T> p({"NN", 45, 5, 0}, T{}, beta, numbers::fractions);
    // The model must be taken first, since the scaling works in place on the same array.
    const auto expected =
        p.model([&](index i, index j) { return beta == T{} ? T{} : led_product(p.c(i, j), beta); });
    GEMM_STEP(T, mscale)(&p.m, &p.n, &beta, p.c.stored.data(), &p.c.ld);
    EXPECT_TRUE(same_bits(p.c.stored, expected));
  }
}

TYPED_TEST(GemmSteps, EveryModeAndLoopOrderOnTheCallersRecord) {
  using T = TypeParam;
  const index live = core::live_blocks();
  for (const int kernel : {blocked_kernel, selfpack_kernel})
    for (const std::uint32_t order : {4, 32, 128, 77})
      for (const auto& [alpha, beta] : {std::pair{2, 0}, {2, 3}, {0, 0}, {0, 3}}) {
        gemm_case<T> p({"NT", 71, 61, 19}, make<T>(alpha), make<T>(beta));
        const auto expected = p.exact();
        gemm_kernel_map map = map_for<T>(kernel, 1);
        map.loop_order = order;
        gemm_call<T> call(p, map);
        gemm_buffers buffers = call.buffers();
        // Small blocks make the blocked driver pass more than once through each loop: rows as 48
        // and 23, columns as 28, 28 and 5, depth as 8, 8 and 3. The sizes are whole multiples of
        // mr, nr and ku, and should stay so.
        buffers.mc = 48, buffers.nc = 28, buffers.kc = 8;
        call.drive(&buffers);
        EXPECT_TRUE(same_values(p.c.stored, expected))
            << "kernel " << kernel << ", order " << order;
        if (kernel == blocked_kernel) {
          // The driver leaves its mark on the caller's record: a beta of 3 reads one afterwards,
          // while zero stays zero.
          EXPECT_TRUE(same_bits(call.op.beta, beta == 0 ? T{} : one<T>));
        }
      }
  EXPECT_EQ(core::live_blocks(), live);
}

TEST(GemmSteps, MemoryFromAForeignSourceIsLeftAlone) {
  gemm_case<double> p({"NN", 9, 9, 9}, 2, 0);
  const auto expected = p.exact();
  gemm_call<double> call(p);
  gemm_buffers buffers = call.buffers();
  buffers.get_bufs(&buffers);
  const index live = core::live_blocks();
  // The record already has its memory, and the replacement only reports success. The driver must
  // use those panels and, as the block did not come from its own source, leave the release to the
  // caller.
  buffers.get_bufs = [](gemm_buffers*) { return 0; };
  call.drive(&buffers);
  EXPECT_TRUE(same_values(p.c.stored, expected));
  // This has to stop the test on failure, or the release below could meet a block that is already
  // gone.
  ASSERT_EQ(core::live_blocks(), live);
  buffers.free_bufs(&buffers);
}

TYPED_TEST(GemmSteps, PackedADriver) {
  using T = TypeParam;
  const core::report_log quiet;
  for (const bool has_memory : {true, false})
    for (const T beta : {T{}, make<T>(3, 1)}) {
      gemm_case<T> p({"TN", 37, 57, 11}, make<T>(2, -1), beta);
      const auto expected = p.exact();
      gemm_call<T> call(p, map_for<T>(packed_a_kernel));
      gemm_buffers buffers = call.buffers();
      if (has_memory) buffers.get_bufs(&buffers);
      guarded_array<T> packed_a(p.m * p.k);
      // The caller's own array takes the place of the record's A panel, packed with alpha before
      // the driver runs.
      buffers.a_panel.base = packed_a.data();
      call.info.pack_a(&call.a, &buffers.a_panel, &p.alpha, nullptr);
      // With memory at hand the driver must work from the packed A alone, so the plain one is
      // taken away.
      if (has_memory) call.a.base = nullptr;

      call.drive(&buffers);
      EXPECT_TRUE(same_values(p.c.stored, expected));
      EXPECT_TRUE(same_bits(call.op.beta, beta == T{} && !is_complex<T> ? T{} : one<T>));
      // Packing B writes its width into the record, and 57 columns in blocks of 28 end with a
      // block of 1. A value of 28 is the initial one, showing that nothing was packed there.
      EXPECT_EQ(buffers.b_panel.cols, has_memory ? 1 : 28);
      buffers.free_bufs(&buffers);
    }
}

TEST(GemmSteps, ASymmetricFactorTakesItsSideAndTheOrdinaryLayout) {
  for (const char* side : {"L", "R"}) {
    const bool left = *side == 'L';
    gemm_case<float> p({"NN", 21, 21, 21}, 2, 0);
    (left ? p.a : p.b).fill([](index i, index j) { return float(i * j % 5); });
    const auto expected = p.exact();
    gemm_call<float> call(p);
    call.op = blas::describe_operation(gemm_op_symm, {.side = side, .uplo = "U"}, p.alpha, p.beta);
    // The symmetric matrix has to be in the first descriptor whichever side it multiplies from.
    if (!left) std::swap(call.a, call.b);
    call.a.flags = gemm_flag_upper;
    const gemm_kernel_map later = map_for<float>(blocked_kernel, 1);
    ASSERT_NE(later.alt_packer, 0u);
    // The slots chosen by the constructor belong to the general product, so they are chosen again
    // for the new operation, now with a map that asks for the later layout.
    call.choose_slots(later);
    EXPECT_STREQ(call.info.name, "SSYMM");
    EXPECT_EQ(call.info.map.ku, 1);
    EXPECT_EQ(call.info.map.alt_packer, 0u);  // Only the general product has the later layout.
    // The matrix is stored in full, so general packers serve; on the left its view is transposed.
    call.info.pack_a = left ? blas::pack_a_slot<float, operation::transpose>
                            : blas::pack_a_slot<float, operation::plain>;
    call.info.pack_b = blas::pack_b_slot<float, operation::plain>;
    call.drive();
    EXPECT_TRUE(same_values(p.c.stored, expected)) << side;
    EXPECT_EQ(bool(call.a.flags & gemm_flag_transposed), left);
  }
}

}  // namespace
}  // namespace qel::test

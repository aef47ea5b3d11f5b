// The packed-operand handle: which products it serves from the pack, with which alpha, and what it
// does when it cannot.
#include <thread>

#include "tests/blas/packed_gemm/handle_calls.h"

namespace qel::test {
namespace {

template <class T>
class PackedHandle : public testing::Test {};
TYPED_TEST_SUITE(PackedHandle, element_types);

template <class T>
const T pack_alpha = make<T>(2, -1);
template <class T>
const T other_alpha = make<T>(-3, 1);

/// A handle created and packed for the case.
template <class T>
struct packed_handle {
  gemm_pack_handle* handle = nullptr;
  const gemm_case<T>& p;

  explicit packed_handle(const gemm_case<T>& p, bool packs = true) : p(p) {
    guarded_array<T> unused = p.c.stored;
    EXPECT_EQ(handle_call<T>{p}(create, &handle, unused.data()), 0);
    if (packs) {
      EXPECT_EQ(handle_call<T>{p}(pack, &handle, unused.data()), 0);
    }
  }
  ~packed_handle() {
    if (handle) {
      EXPECT_EQ(handle_call<T>{p}(release, &handle, nullptr), 0);
    }
  }

  /// C after the call, and the entry's result.
  std::pair<guarded_array<T>, std::int32_t> run(const handle_call<T>& call, handle_code code) {
    guarded_array<T> c = p.c.stored;
    const std::int32_t result = call(code, &handle, c.data());
    return {c, result};
  }
};

TYPED_TEST(PackedHandle, ServesBlocksOfWholeMicroPanelsWithTheAlphaOfThePack) {
  using T = TypeParam;
  constexpr index mr = panel_rows<T>, packed = 5 * mr / 2;
  struct row {
    const char* letters;
    index first, rows;
    bool served;
    index k = 13;
  };
  const index live = core::live_blocks();
  for (const row r : {row{"NN", 0, packed, true},
                      {"NN", mr, packed - mr, true},  // To the end of the pack.
                      {"NN", mr, mr, true},           // Whole micro-panels.
                      {"TC", mr, mr, true},
                      // The rows of a transposed A lie lda > k elements apart.
                      {"TC", mr, packed - mr, true},
                      {"TN", 2 * mr, packed - 2 * mr, true},
                      // Without depth, rows are still rows.
                      {"NN", mr, mr, true, 0},
                      {"TN", mr, packed - mr, true, 0},
                      {"NN", 2 * mr, mr, false},  // Beyond the pack.
                      {"TN", 2 * mr, mr, false},
                      {"NN", mr / 2, mr, false},  // Not on a micro-panel.
                      {"NN", mr, mr / 2, false},  // Ends inside a full micro-panel.
                      {"TN", mr, mr / 2, false},
                      {"NN", 0, mr / 2, false}}) {
    for (const T beta : {T{}, make<T>(-2, 3)}) {
      SCOPED_TRACE(testing::Message()
                   << r.letters << " from " << r.first << ", " << r.rows << ", depth " << r.k);
      // A and C go on beyond the packed rows.
      const gemm_case<T> p({r.letters, 4 * mr, 19, r.k}, pack_alpha<T>, beta);
      packed_handle<T> h(p, false);
      handle_call<T> call{p};
      // Without depth A holds nothing, and any array serves: only its address counts.
      const T* a = r.k ? p.a.stored.data() : p.c.stored.data();
      call.m = packed, call.a = a;
      EXPECT_EQ(h.run(call, pack).second, 0);
      call.a = row_of(p, r.first, a), call.m = r.rows, call.row = r.first;
      call.alpha = other_alpha<T>;
      const auto [c, result] = h.run(call, compute);
      EXPECT_EQ(result, r.served ? 0 : 1);
      if (r.served)
        EXPECT_TRUE(same_values(c, exact_rows(p, pack_alpha<T>, {r.first, r.first + r.rows})));
      else
        EXPECT_TRUE(same_bits(c, plain_result(call)));
    }
  }
  EXPECT_EQ(core::live_blocks(), live);
}

TYPED_TEST(PackedHandle, RefusesWhatDiffersFromThePack) {
  using T = TypeParam;
  constexpr index mr = panel_rows<T>;
  const gemm_case<T> p({"TN", 3 * mr, 9, 21}, pack_alpha<T>, one<T>);
  packed_handle<T> h(p);
  std::vector<handle_call<T>> calls(5, handle_call<T>{p});
  calls[0].transa = 't';               // The letter as passed.
  calls[1].a = p.a.stored.data() + 1;  // Less than a row along.
  calls[1].m = 2 * mr;
  calls[2].a = p.a.stored.data() + mr * p.a.ld + 3;  // Not a whole number of rows along.
  calls[2].m = mr;
  calls[3].k = p.k - 1;
  calls[4].lda = p.a.ld + 1;
  calls[4].m = 2;
  for (const handle_call<T>& call : calls) {
    const auto [c, result] = h.run(call, compute);
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(same_bits(c, plain_result(call)));
  }
}

TYPED_TEST(PackedHandle, PacksAndMultipliesWithTheLettersOfEachCall) {
  using T = TypeParam;
  const gemm_case<T> created({"NN", 30, 40, 20}, pack_alpha<T>, make<T>(1, 1));
  packed_handle<T> h(created, false);
  // An unknown letter is packed as a transpose, without conjugation, as its addresses read it.
  for (const char* letters : {"CT", "TC", "NN", "nt", "XN", "NX"}) {
    const gemm_case<T> p({letters, 30, 40, 20}, pack_alpha<T>, make<T>(1, 1));
    handle_call<T> call{p};
    guarded_array<T> c = p.c.stored;
    EXPECT_EQ(call(pack, &h.handle, c.data()), 0);
    call.alpha = other_alpha<T>;
    EXPECT_EQ(call(compute, &h.handle, c.data()), 0) << letters;
    EXPECT_TRUE(same_values(c, exact_rows(p, pack_alpha<T>, {0, p.m}))) << letters;
  }
}

TYPED_TEST(PackedHandle, APackBeyondCreateOrAResetLeavesNothingPacked) {
  using T = TypeParam;
  const gemm_case<T> small({"NN", 9, 5, 7}, pack_alpha<T>, one<T>);
  packed_handle<T> h(small);
  // The panel rounds create's 9 x 7 up to whole micro-panels and at least the default depth, but
  // a pack may not go beyond create's sizes; the last two go beyond the panel too.
  struct row {
    index m, k;
    std::int32_t result;
  };
  for (const row r : {row{9, 7, 0},
                      {1, 1, 0},
                      {0, 0, 0},
                      {10, 7, 1},
                      {9, 8, 1},
                      {16, 7, 1},
                      {9, 128, 1},
                      {1, 20'000, 1},
                      {20'000, 7, 1}}) {
    SCOPED_TRACE(testing::Message() << "pack " << r.m << " x " << r.k);
    const gemm_case<T> other({"NN", r.m, 5, r.k}, pack_alpha<T>, one<T>);
    EXPECT_EQ(h.run(handle_call<T>{other}, pack).second, r.result);
    if (r.result == 0) {
      EXPECT_EQ(h.run(handle_call<T>{small}, pack).second, 0);
      continue;
    }
    EXPECT_EQ(h.run(handle_call<T>{small}, compute).second, 1) << "still packed";
    EXPECT_EQ(h.run(handle_call<T>{small}, pack).second, 0);
  }
  EXPECT_EQ(h.run(handle_call<T>{small}, reset).second, 0);
  const auto [c, result] = h.run(handle_call<T>{small}, compute);
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(same_values(c, small.exact()));
}

TYPED_TEST(PackedHandle, SizesThatNoMemoryHoldsAreRefused) {
  using T = TypeParam;
  constexpr index huge = index{1} << 61, most = std::numeric_limits<index>::max();
  const gemm_case<T> p({"NN", 4, 4, 4}, one<T>, one<T>);
  const index live = core::live_blocks();
  // The bytes of the panel wrap, or its rounding to whole micro-panels does.
  for (const auto& [m, k] : {std::pair{huge, index{1}},
                             {index{1}, huge},
                             {huge / 16, huge / 16},
                             {most, index{1}},
                             {index{1}, most}}) {
    SCOPED_TRACE(testing::Message() << "create " << m << " x " << k);
    handle_call<T> call{p};
    call.m = m, call.k = k;
    gemm_pack_handle* handle = nullptr;
    EXPECT_EQ(call(create, &handle, nullptr), 1);
    EXPECT_EQ(handle, nullptr);
    gemm_team_block* blocks = nullptr;
    gemm_team team{};
    EXPECT_EQ(call(create, &blocks, nullptr, 0, 1, 0, 1, 0, 1, &team), 1);
    EXPECT_EQ(blocks, nullptr);
  }
  // So does the array of a team's blocks.
  gemm_team_block* blocks = nullptr;
  gemm_team team{};
  EXPECT_EQ(handle_call<T>{p}(create, &blocks, nullptr, 0, index{1} << 62, 0, 1, 0, 1, &team), 1);
  EXPECT_EQ(blocks, nullptr);
  EXPECT_EQ(core::live_blocks(), live);
}

TEST(PackedHandle, WithoutAHandle) {
  const gemm_case<double> p({"NN", 10, 6, 4}, 2, 1);
  const handle_call<double> call{p};
  gemm_pack_handle* none = nullptr;
  guarded_array<double> c = p.c.stored;
  for (const handle_code code : {pack, reset, release}) EXPECT_EQ(call(code, &none, nullptr), 1);
  for (gemm_pack_handle** variable : {&none, static_cast<gemm_pack_handle**>(nullptr)}) {
    c = p.c.stored;
    EXPECT_EQ(call(compute, variable, c.data()), 1);
    EXPECT_TRUE(same_values(c, p.exact()));
  }
  EXPECT_EQ(call(create, nullptr, nullptr), 1);

  packed_handle<double> h(p);
  const auto [after, result] = h.run(call, handle_code(5));
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(same_bits(after, p.c.stored));
  EXPECT_EQ(h.run(call, handle_code(-1)).second, 1);
}

TYPED_TEST(PackedHandle, RefusedMemoryFallsBackAndLeaksNothing) {
  using T = TypeParam;
  const gemm_case<T> p({"NT", 40, 33, 25}, pack_alpha<T>, make<T>(0, 2));
  const int refusals = refuse_each_allocation([&] {
    gemm_pack_handle* handle = nullptr;
    guarded_array<T> c = p.c.stored;
    const handle_call<T> call{p};
    const std::int32_t created = call(create, &handle, c.data());
    EXPECT_EQ(created != 0, handle == nullptr);
    EXPECT_EQ(call(pack, &handle, c.data()), created);
    const std::int32_t served = call(compute, &handle, c.data());
    EXPECT_TRUE(same_values(c, p.exact()));
    if (!refusal_met()) {
      EXPECT_EQ(served, 0);
    }
    if (handle) {
      EXPECT_EQ(call(release, &handle, nullptr), 0);
    }
  });
  EXPECT_GE(refusals, 3);  // The handle, its panel, and the B panel of a compute.
}

TEST(PackedHandle, ThreadsPackComputeAndResetAtOnce) {
  const gemm_case<double> p({"NN", 50, 30, 40}, 3, 1);
  packed_handle<double> h(p);
  const guarded_array<double> expected = p.exact();
  std::vector<std::thread> threads;
  std::atomic<int> wrong = 0, served = 0;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 40; ++round) {
        guarded_array<double> c = p.c.stored;
        const handle_code code = t == 0 && round % 5 == 4   ? reset
                                 : t == 1 && round % 4 == 3 ? pack
                                                            : compute;
        const std::int32_t result = handle_call<double>{p}(code, &h.handle, c.data());
        if (code == compute) {
          served += result == 0;
          wrong += !same_values(c, expected);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(served, 0);
}

}  // namespace
}  // namespace qel::test

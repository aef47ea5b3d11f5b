// The team form: its work splits and barrier, and that a team writes what one thread would.
#include <thread>

#include "blas/packed_gemm/handle.h"
#include "qel/core/services.h"
#include "tests/blas/packed_gemm/handle_calls.h"

namespace qel::test {
namespace {

using splits = std::vector<std::pair<index, index>>;

// Collects the begin and size of every share, and also asks for one member below the team and one
// above it: those two must get the empty range {0, 0}. A `b` of 0 chooses the split without
// blocks.
splits split_all(index members, index n, index b) {
  splits all;
  for (index t = -1; t <= members; ++t) {
    const range r = b ? blas::team_range_split_blocked(t, members, n, b)
                      : blas::team_range_split(t, members, n);
    all.emplace_back(r.begin, r.size());
  }
  return all;
}

TEST(PackedTeam, WorkSplits) {
  // The remainder of 10 over 4 is 2, and it goes one each to the first members: 3, 3, 2, 2.
  EXPECT_EQ(split_all(4, 10, 0), (splits{{0, 0}, {0, 3}, {3, 3}, {6, 2}, {8, 2}, {0, 0}}));
  // Blocked shares are dealt in whole blocks of 8, and the last member also takes what is left
  // over. Here 30 is three blocks and 6, so the last share is 8 + 6 = 14.
  EXPECT_EQ(split_all(3, 30, 8), (splits{{0, 0}, {0, 8}, {8, 8}, {16, 14}, {0, 0}}));
  EXPECT_EQ(split_all(2, 20, 8), (splits{{0, 0}, {0, 8}, {8, 12}, {0, 0}}));
  EXPECT_EQ(split_all(2, 26, 8), (splits{{0, 0}, {0, 16}, {16, 10}, {0, 0}}));
  // Only one whole block for four members: the first takes it, the middle two get empty ranges
  // that still begin at 8, and the last has just the remainder of 2.
  EXPECT_EQ(split_all(4, 10, 8), (splits{{0, 0}, {0, 8}, {8, 0}, {8, 0}, {8, 2}, {0, 0}}));
  EXPECT_EQ(split_all(1, 7, 8), (splits{{0, 0}, {0, 7}, {0, 0}}));
  EXPECT_EQ(split_all(2, 7, 0), (splits{{0, 0}, {0, 4}, {4, 3}, {0, 0}}));
}

// A barrier in a team of three counts two arrivals, so two barriers leave both words at 2 * 2 = 4.
// The counts run on from one barrier to the next and are not set back to zero.
TEST(PackedTeam, EachBarrierMovesBothWordsOnByAllButTheMaster) {
  gemm_team team{};
  std::vector<std::thread> members;
  for (index t = 0; t < 3; ++t) {
    members.emplace_back([&, t] {
      blas::team_barrier({&team, t, 3});
      blas::team_barrier({&team, t, 3});
    });
  }
  for (std::thread& member : members) member.join();
  EXPECT_EQ(team.arrivals, 4u);
  EXPECT_EQ(team.release_target, 4u);
  // A team of one has nobody to wait for: the call must return on this single thread and add
  // nothing to the count.
  blas::team_barrier({&team, 0, 1});
  EXPECT_EQ(team.arrivals, 4u);
}

template <class T>
class PackedTeam : public testing::Test {};
TYPED_TEST_SUITE(PackedTeam, element_types);

/// What one handle writes for a pack and a compute of the case.
template <class T>
std::pair<guarded_array<T>, std::int32_t> single(const handle_call<T>& call) {
  gemm_pack_handle* handle = nullptr;
  // A copy, so that the case keeps its first C and the team runs can start from the same values.
  guarded_array<T> c = call.p.c.stored;
  EXPECT_EQ(call(create, &handle, c.data()), 0);
  EXPECT_EQ(call(pack, &handle, c.data()), 0);
  // Handed back rather than checked here, because a refused compute writes a product too and the
  // caller has to tell the two apart.
  const std::int32_t result = call(compute, &handle, c.data());
  EXPECT_EQ(call(release, &handle, nullptr), 0);
  return {c, result};
}

/// Each member's results of `codes`, run by a team of `size` on block 1 and panel 1 of 2.
template <class T>
std::vector<std::int32_t> run_team(const handle_call<T>& call, gemm_team_block** handle,
                                   guarded_array<T>& c, index size,
                                   std::vector<handle_code> codes) {
  gemm_team team{};
  // Laid out member by member: result i of member t is at t * codes.size() + i, so {compute, pack}
  // reads compute, pack of member 0, then of member 1. Each thread writes only its own slots,
  // which needs no lock.
  std::vector<std::int32_t> results(size * codes.size());
  std::vector<std::thread> members;
  for (index t = 0; t < size; ++t) {
    // `t` is captured by value because the loop goes on changing it while the threads run. The
    // rest is captured by reference and outlives the threads through the joins below.
    members.emplace_back([&, t] {
      for (std::size_t i = 0; i < codes.size(); ++i)
        results[t * codes.size() + i] =
            call(codes[i], handle, c.data(), 1, 2, 1, 2, t, size, &team);
    });
  }
  for (std::thread& member : members) member.join();
  return results;
}

TYPED_TEST(PackedTeam, WritesTheBitsOfOneHandle) {
  using T = TypeParam;
  constexpr index mr = panel_rows<T>;
  const index live = core::live_blocks();
  // The second has members without rows, the third more than one block of columns.
  for (const gemm_shape shape :
       {gemm_shape{"NN", 3 * mr + 5, 37, 50}, {"TN", mr + 2, 30, 20}, {"CT", 2 * mr, 300, 7}}) {
    for (const T beta : {T{}, make<T>(1, 2)}) {
      const gemm_case<T> p(shape, make<T>(-1, 3), beta, numbers::fractions);
      const handle_call<T> call{p};
      const auto [expected, served] = single(call);
      EXPECT_EQ(served, 0);
      for (const index size : {1, 3, 4}) {
        SCOPED_TRACE(testing::Message() << shape << ", team of " << size);
        gemm_team_block* handle = nullptr;
        guarded_array<T> c = p.c.stored;
        EXPECT_EQ(call(create, &handle, c.data(), 0, 2, 0, 2, 0, size, nullptr), 1) << "no team";
        gemm_team team{};
        ASSERT_EQ(call(create, &handle, c.data(), 0, 2, 0, 2, 0, size, &team), 0);
        // Create ran once, for block 0 and panel 0, yet it has to set up the whole array of two:
        // the members use block 1 and panel 1.
        const auto results = run_team(call, &handle, c, size, {pack, compute});
        EXPECT_EQ(results, std::vector<std::int32_t>(results.size(), 0));
        EXPECT_TRUE(same_bits(c, expected));
        EXPECT_EQ(call(release, &handle, nullptr, 0, 2, 0, 2, 0, size, &team), 0);
      }
    }
  }
  EXPECT_EQ(core::live_blocks(), live);
}

/// Runs `member` on a thread for each member of a team of `size`.
void in_team(index size, const std::function<void(index member, gemm_team* team)>& member) {
  // Unlike run_team this leaves the calls to the function, so that members can pack with one call
  // and compute with another. All threads share the one `member`, which may therefore write only
  // to places that belong to its index.
  gemm_team team{};
  std::vector<std::thread> members;
  for (index t = 0; t < size; ++t) members.emplace_back([&, t] { member(t, &team); });
  for (std::thread& thread : members) thread.join();
}

TYPED_TEST(PackedTeam, ServesABlockOfRowsOfAPackAsOneHandleDoes) {
  using T = TypeParam;
  // Two and a half panels of rows, so that the last panel is partly filled. With mr = 16 that
  // would be 40 rows, and the block below rows 16 to 39.
  constexpr index mr = panel_rows<T>, packed = 5 * mr / 2;
  // The rows of a transposed A lie lda > k apart; without depth a block is still one.
  for (const gemm_shape shape : {gemm_shape{"TN", packed, 19, 13},
                                 {"CT", packed, 30, 5},
                                 {"NN", packed, 19, 13},
                                 {"NN", packed, 19, 0},
                                 {"TN", packed, 19, 0}}) {
    const gemm_case<T> p(shape, make<T>(2, -1), make<T>(-2, 3), numbers::fractions);
    // Without depth A holds nothing, and any array serves: only its address counts.
    const T* a = p.k ? p.a.stored.data() : p.c.stored.data();
    handle_call<T> whole{p}, block{p};
    whole.a = a;
    // The block starts on a panel boundary, at row mr, and runs to the end of the packed rows.
    block.a = row_of(p, mr, a), block.m = packed - mr, block.row = mr;
    // The compute gets another alpha than the pack did, both with one handle and in the teams.
    block.alpha = make<T>(-3, 1);
    gemm_pack_handle* single = nullptr;
    guarded_array<T> expected = p.c.stored;
    ASSERT_EQ(whole(create, &single, expected.data()), 0);
    EXPECT_EQ(whole(pack, &single, expected.data()), 0);
    EXPECT_EQ(block(compute, &single, expected.data()), 0) << shape;
    EXPECT_EQ(whole(release, &single, nullptr), 0);
    for (const index size : {1, 3, 4}) {
      SCOPED_TRACE(testing::Message() << shape << ", team of " << size);
      gemm_team_block* handle = nullptr;
      gemm_team record{};
      ASSERT_EQ(whole(create, &handle, nullptr, 0, 2, 0, 2, 0, size, &record), 0);
      guarded_array<T> c = p.c.stored;
      std::vector<std::int32_t> results(2 * size);
      in_team(size, [&](index t, gemm_team* team) {
        // Member t owns results 2t and 2t + 1, and every member packs before it computes.
        results[2 * t] = whole(pack, &handle, c.data(), 1, 2, 1, 2, t, size, team);
        results[2 * t + 1] = block(compute, &handle, c.data(), 1, 2, 1, 2, t, size, team);
      });
      EXPECT_EQ(results, std::vector<std::int32_t>(2 * size, 0));
      EXPECT_TRUE(same_bits(c, expected));
      EXPECT_EQ(whole(release, &handle, nullptr, 0, 2, 0, 2, 0, size, &record), 0);
    }
  }
}

TYPED_TEST(PackedTeam, AnArrayThatIsSetUpIsNotSetUpAgain) {
  using T = TypeParam;
  const gemm_case<T> p({"TN", 20, 9, 7}, make<T>(2, -1), one<T>);
  const handle_call<T> call{p};
  const index live = core::live_blocks();
  gemm_team team{};
  // An array of create's, and one of the caller's from the core.
  for (const bool callers : {false, true}) {
    SCOPED_TRACE(callers ? "the caller's array" : "create's array");
    // The test does not free this array itself: release gets it just as it gets create's, and the
    // count of live blocks must come out even at the end.
    gemm_team_block* handle =
        callers ? static_cast<gemm_team_block*>(qel_serv_allocate(2 * sizeof(gemm_team_block), 128))
                : nullptr;
    ASSERT_EQ(call(create, &handle, nullptr, callers ? 1 : 0, 2, 0, 2, 0, 1, &team), 0);
    gemm_team_block* const array = handle;
    EXPECT_EQ(call(create, &handle, nullptr, 1, 2, 0, 2, 0, 1, &team), 1);
    EXPECT_EQ(handle, array);
    // The first set-up still serves, from the panels of create only.
    guarded_array<T> c = p.c.stored;
    EXPECT_EQ(call(pack, &handle, c.data(), 1, 2, 0, 2, 0, 1, &team), 0);
    EXPECT_EQ(call(compute, &handle, c.data(), 1, 2, 1, 2, 0, 1, &team), 0);
    EXPECT_TRUE(same_values(c, p.exact()));
    // The array has panels 0 and 1, so these two lie just outside. The compute answers 1 but still
    // has to deliver the product.
    for (const index panel : {-1, 2}) {
      c = p.c.stored;
      EXPECT_EQ(call(compute, &handle, c.data(), 1, 2, panel, 2, 0, 1, &team), 1) << panel;
      EXPECT_TRUE(same_bits(c, plain_result(call)));
    }
    EXPECT_EQ(call(release, &handle, nullptr, 0, 2, 0, 2, 0, 1, &team), 0);
  }
  EXPECT_EQ(core::live_blocks(), live);
}

// Beta is one, so C would hold the product three times if each member added all of it. Bits equal
// to the plain result show that the refused work is done once between them.
TYPED_TEST(PackedTeam, RefusedComputesShareOutThePlainProduct) {
  using T = TypeParam;
  const gemm_case<T> p({"TN", 45, 20, 9}, make<T>(2, 1), one<T>, numbers::fractions);
  handle_call<T> call{p};
  gemm_team_block* handle = nullptr;
  gemm_team team{};
  guarded_array<T> c = p.c.stored;
  ASSERT_EQ(call(create, &handle, c.data(), 0, 2, 0, 2, 0, 3, &team), 0);
  // Nothing packed, then a pack and a compute with another letter.
  auto results = run_team(call, &handle, c, 3, {compute, pack});
  EXPECT_EQ(results, (std::vector<std::int32_t>{1, 0, 1, 0, 1, 0}));
  EXPECT_TRUE(same_bits(c, plain_result(call)));
  // To BLAS 't' asks for the same transpose as 'T', but it is not the letter of the pack, and that
  // is enough for a refusal.
  call.transa = 't';
  c = p.c.stored;
  results = run_team(call, &handle, c, 3, {compute});
  EXPECT_EQ(results, (std::vector<std::int32_t>{1, 1, 1}));
  EXPECT_TRUE(same_bits(c, plain_result(call)));
  EXPECT_EQ(call(release, &handle, nullptr, 0, 2, 0, 2, 0, 3, &team), 0);

  gemm_team_block* none = nullptr;
  c = p.c.stored;
  // Without a handle every compute and pack answers 1. Reset answers 1 for member 0 and 0 for
  // member 1, the last entry.
  EXPECT_EQ(run_team(call, &none, c, 2, {compute, pack, reset}),
            (std::vector<std::int32_t>{1, 1, 1, 1, 1, 0}));
  EXPECT_TRUE(same_bits(c, plain_result(call)));
}

TYPED_TEST(PackedTeam, AFailedCreateReleasesWhatItObtained) {
  using T = TypeParam;
  const gemm_case<T> p({"NN", 30, 20, 10}, one<T>, one<T>);
  const handle_call<T> call{p};
  gemm_team team{};
  const int refusals = refuse_each_allocation([&] {
    // Null at the start of every run, since create takes any other value for an array of the
    // caller's.
    gemm_team_block* handle = nullptr;
    const std::int32_t created = call(create, &handle, nullptr, 0, 3, 0, 2, 0, 1, &team);
    // Failure and a null handle must go together: a failed create leaves the caller nothing to
    // release.
    EXPECT_EQ(created != 0, handle == nullptr);
    if (handle) {
      EXPECT_EQ(call(release, &handle, nullptr, 0, 3, 0, 2, 0, 1, &team), 0);
    }
  });
  EXPECT_EQ(refusals, 5);  // The array, three panels of A and the panels of B.
}

}  // namespace
}  // namespace qel::test

// The splitting rules, the barrier, and the core's run services.
#include "dft/descriptor/team.h"

#include <thread>

#include "qel/core/dft.h"
#include "tests/dft/model.h"

namespace qel::test {
namespace {

using dft::member;
using list = std::vector<index>;

// The descriptor is a one-point transform that serves only to reach its environment; the transform
// itself is never run.
const dft_env& env() { return *describe({.lengths = {1}}, direction::forward)->env; }

/// The sizes of the shares, which must follow each other.
template <class Rule>
list shares(index members, Rule rule) {
  list sizes;
  // The step adds the size just pushed, so `next` is the sum of the shares so far. An empty share
  // must also begin there.
  for (index rank = 0, next = 0; rank < members; next += sizes.back(), ++rank) {
    const range share = rule(member{rank, members});
    EXPECT_EQ(share.begin, next);
    sizes.push_back(share.size());
  }
  return sizes;
}

TEST(team, splitting_rules) {
  // Ten items over three members round up to 4 each, and the last member takes the 2 that are
  // left.
  EXPECT_EQ(shares(3, [](member m) { return m.chunk(10); }), (list{4, 4, 2}));
  EXPECT_EQ(shares(4, [](member m) { return m.chunk(2); }), (list{1, 1, 0, 0}));
  // Shares are whole groups: 16 items make four groups of 4, two groups go to a member, and the
  // third member gets none.
  EXPECT_EQ(shares(3, [](member m) { return m.grouped_slice(16, 4); }), (list{8, 8, 0}));
  EXPECT_EQ(shares(2, [](member m) { return m.grouped_slice(0, 4); }), (list{0, 0}));
  // Twenty items make two full blocks of 8 and one of 4, so the second member's share is the short
  // block.
  EXPECT_EQ(shares(2, [](member m) { return m.balanced_blocks(20, 8); }), (list{16, 4}));
  EXPECT_EQ(shares(3, [](member m) { return m.balanced_blocks(40, 8); }), (list{16, 16, 8}));
}

TEST(team, barriers_order_the_rounds) {
  std::array<int, 3> rounds{};
  const auto body = [&](member m) -> dft_status {
    // The neighbour's index below assumes three members, so a smaller team has to be reported as a
    // failure.
    bool in_step = m.count == 3;
    for (int round = 1; round <= 5; ++round) {
      rounds[m.rank] = round;
      m.barrier();
      in_step &= rounds[(m.rank + 1) % 3] == round;
      // Without this second wait a neighbour could write its next round before this member has
      // compared the current one.
      m.barrier();
    }
    return in_step ? dft_ok : dft_internal_error;
  };
  EXPECT_EQ(dft::run(env().parallel_run_d, 3, body), dft_ok);
}

// On plain threads, so that a race detector sees both sides: the writes before a barrier are seen
// after it, and no member passes it before the others have arrived.
TEST(team, barrier_orders_plain_threads) {
  constexpr index members = 3, rounds = 200;
  dft_team team{};
  std::array<index, members> written{};
  std::array<bool, members> in_step{};
  std::vector<std::thread> threads;
  for (index rank = 0; rank < members; ++rank) {
    // `rank` is captured by value because the loop changes it while earlier threads are running.
    threads.emplace_back([&, rank] {
      const member m{rank, members, &team};
      bool agrees = true;
      for (index round = 1; round <= rounds; ++round) {
        written[rank] = round;
        m.barrier();
        for (const index other : written) agrees &= other == round;
        m.barrier();
      }
      in_step[rank] = agrees;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(in_step, (std::array<bool, members>{true, true, true}));
  // The mark grows by `members - 1` at each barrier: two barriers in each of 200 rounds, times 2,
  // gives 800.
  EXPECT_EQ(team.release_mark, std::uint64_t(2 * rounds * (members - 1)));
}

TEST(team, tasks_outnumber_threads_nest_and_report) {
  const core::scoped_settings two({.threads = 2});
  const dft_env& services = env();
  std::vector<int> runs(1000);
  const auto task = [&](member outer) {
    return dft::run(services.parallel_run_c, 2, [&](member inner) -> dft_status {
      inner.barrier();
      runs[outer.rank] += inner.rank == 0;
      // One failing task out of 1000 must surface as the status of the outer run, through the
      // inner run that returns it.
      return outer.rank == 700 ? dft_out_of_memory : dft_ok;
    });
  };
  EXPECT_EQ(dft::run(services.parallel_run_a, 1000, task), dft_out_of_memory);
  // The failure of task 700 must not keep the other tasks from running.
  EXPECT_EQ(runs, std::vector<int>(1000, 1));
}

TEST(team, bundles_get_teams_only_if_there_are_threads_to_spare) {
  // A call adds the number of tasks to the cell of its task and rank.
  const auto calls = [](index threads, index bundles) {
    list cells(6);
    const auto worker = [](dft_team* team, index tasks, index task, index size, index rank,
                           void* context) {
      // The team is touched only when there are several bundles; the wait then needs all `size`
      // members of a bundle to arrive.
      if (tasks > 1) dft::team_barrier(*team, rank, size);
      static_cast<index*>(context)[task * size + rank] += tasks;
      return dft_status{dft_ok};
    };
    EXPECT_EQ(env().parallel_run_bundles(threads, bundles, worker, cells.data()), dft_ok);
    return cells;
  };
  // Two bundles of two fill cells 0 to 3 with the task count 2, and the fifth thread has no part.
  EXPECT_EQ(calls(5, 2), (list{2, 2, 2, 2, 0, 0}));
  // Three threads cannot give two bundles two members each, so a single task gets all three.
  EXPECT_EQ(calls(3, 2), (list{1, 1, 1, 0, 0, 0}));
  EXPECT_EQ(calls(2, 0), (list{1, 1, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace qel::test

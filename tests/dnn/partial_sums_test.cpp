// The partial gradients of two reduction groups, each summed by its first member once the group's
// flags are up. On plain threads, so that a race detector sees every access to the slots and flags.
#include "dnn/conv/partial_sums.h"

#include <barrier>
#include <thread>

#include "tests/support/check.h"

namespace qel::test {
namespace {

float part(index round, index thread, index i) { return float(round * 7 + thread * 3 + i) / 8; }

TEST(partial_sums, each_group_sums_what_its_members_published) {
  constexpr index threads = 4, slot = 37, rounds = 100;
  const range groups[] = {{0, 3}, {3, 4}};
  dnn::partial_sums partials;
  ASSERT_TRUE(partials.allocate(threads, slot));
  std::vector<float> results[2] = {std::vector<float>(slot), std::vector<float>(slot)};
  std::array<int, 2> wrong{};
  // Between rounds, so that no member writes its slot again before its group has been summed.
  std::barrier next_round(threads);
  std::vector<std::thread> team;
  for (index t = 0; t < threads; ++t) {
    team.emplace_back([&, t] {
      const index g = t < groups[0].end ? 0 : 1;
      const range group = groups[g];
      for (index round = 0; round < rounds; ++round) {
        float* mine = partials.slot(t);
        for (index i = 0; i < slot; ++i) mine[i] = part(round, t, i);
        partials.publish(t);
        if (t == group.begin) {
          partials.wait_for(group);
          partials.sum(group, {0, slot}, results[g].data());
          partials.clear_flags(group);
          for (index i = 0; i < slot; ++i) {
            float expected = part(round, group.begin, i);
            for (index other = group.begin + 1; other < group.end; ++other)
              expected += part(round, other, i);
            wrong[g] += results[g][i] != expected;
          }
        }
        next_round.arrive_and_wait();
      }
    });
  }
  for (std::thread& member : team) member.join();
  EXPECT_EQ(wrong, (std::array<int, 2>{0, 0}));
}

}  // namespace
}  // namespace qel::test

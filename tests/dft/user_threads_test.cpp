// A descriptor that several user threads share computes every part of its plan on one thread of
// its own: it has the bits of a commit at one thread, whatever the core's count at its commit. The
// sizes are those whose plans split the work, and round otherwise, on several threads.
#include <omp.h>

#include <thread>

#include "tests/dft/model.h"

namespace qel::test {
namespace {

/// The core's count for the length of a scope; OpenMP's is where the core takes it from.
class core_threads {
 public:
  explicit core_threads(int count) : saved_(omp_get_max_threads()) { omp_set_num_threads(count); }
  ~core_threads() { omp_set_num_threads(saved_); }
  core_threads(const core_threads&) = delete;
  core_threads& operator=(const core_threads&) = delete;

 private:
  int saved_;
};

/// In place, dense, unscaled, with no thread limit: the commit plans for the core's count.
dft_case shared_by(dft_case c, int users) {
  c.in_place = true;
  c.configure = [users](dft_descriptor& d) {
    d.thread_limit = 0;
    d.user_threads = users;
  };
  return c;
}

/// The data after a forward transform by `runs` threads at once, each on its own copy, with the
/// descriptor committed while the core's count is `at_commit`; every run starts from one input.
template <class R>
std::vector<guarded_array<R>> forward_bits(const dft_case& c, int at_commit, int runs) {
  index reals = 2 * c.count;
  for (const index n : c.lengths) reals *= n;
  const guarded_array<R> input = random_source(reals).uniforms<R>(reals);
  owned_descriptor d = describe(c, direction::forward);
  {
    const core_threads team(at_commit);
    EXPECT_EQ(d->methods->commit(d.get()), dft_ok);
  }
  std::vector<guarded_array<R>> out(runs, input);
  const core_threads team(3);
  {
    std::vector<std::jthread> users;
    for (auto& data : out)
      users.emplace_back([&] {
        // Split data: the real parts, then the imaginary ones.
        R* imaginary = c.data == storage::split ? data.data() + reals / 2 : nullptr;
        EXPECT_EQ(run_entry(*d, direction::forward, {data.data(), imaginary}), dft_ok);
      });
  }
  return out;
}

TEST(UserThreads, ShareADescriptorWithTheBitsOfOneThread) {
  const dft_case cases[] = {
      {.lengths = {8'192}},
      {.lengths = {4'096}, .single = true},
      {.lengths = {65'536}},
      {.data = storage::perm, .lengths = {32'768}},
      {.data = storage::cce, .lengths = {131'072}},
      {.lengths = {65'536}, .count = 3},
      {.lengths = {4'096, 64}},
      {.lengths = {65'536, 3}},
      {.data = storage::perm, .lengths = {16'384, 4}},
      {.lengths = {16, 16, 16}},
      {.data = storage::split, .lengths = {65'536}},
      {.data = storage::split, .lengths = {16, 16, 16}},
  };
  for (const dft_case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.lengths) + " x " + std::to_string(c.count) +
                 (c.data <= storage::split ? ", complex" : ", real"));
    const auto expect_one_thread = [&]<class R>(R) {
      const auto one = forward_bits<R>(shared_by(c, 1), 1, 1);
      for (const int users : {2, 4})
        for (const int at_commit : {1, 2, 3})
          for (const auto& bits : forward_bits<R>(shared_by(c, users), at_commit, users))
            EXPECT_TRUE(same_bits(bits, one[0])) << users << " users, " << at_commit << " threads";
    };
    c.single ? expect_one_thread(float{}) : expect_one_thread(double{});
  }
}

}  // namespace
}  // namespace qel::test

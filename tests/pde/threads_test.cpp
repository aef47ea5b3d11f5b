// The thread counts of the transforms: ints[9] of a trigonometric transform above 1 makes the
// threads that share it compute on one thread each, with the bits of one thread whatever the core's
// count at commit, and ints[9] = 1 plans for the core's count at commit; a solver hands its
// ints[24] to each of its transforms. The lengths are long enough for a plan's work to split.
#include <omp.h>

#include <optional>
#include <utility>

#include "qel/core/dfti.h"
#include "tests/pde/poisson_fixture.h"
#include "tests/pde/trig_fixture.h"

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

constexpr int counts_at_commit[] = {1, 2, 3};

/// f after a forward and then a backward transform, with ints[9] = `threads` and the core's count
/// `at_commit` while the commit plans. Both run on 3 threads.
template <class R>
std::pair<guarded_array<R>, guarded_array<R>> trig_bits(index n, index kind, index threads,
                                                        int at_commit) {
  trig<R> t(n, kind);
  t.ints[1] = t.ints[2] = 0;
  t.ints[10] = 1;  // raw data: no end values to make zero
  t.ints[9] = threads;
  guarded_array<R> f = random_source(n + kind).uniforms<R>(n + 1);
  {
    const core_threads team(at_commit);
    EXPECT_EQ(t.commit(f), 0);
  }
  const core_threads team(3);
  EXPECT_EQ(t.forward(f), 0);
  guarded_array<R> forward = f;
  EXPECT_EQ(t.backward(f), 0);
  return {std::move(forward), std::move(f)};
}

/// f after a forward transform on a descriptor of the caller's, committed with no thread limit
/// while the core's count is `at_commit`.
template <class R>
guarded_array<R> own_descriptor_bits(index n, index kind, int at_commit) {
  trig<R> t(n, kind);
  t.ints[1] = t.ints[2] = 0;
  t.ints[10] = 1;
  guarded_array<R> f = random_source(n + kind).uniforms<R>(n + 1);
  EXPECT_EQ(t.commit(f), 0);  // for the tables
  EXPECT_EQ(t.release(), 0);
  const R precision = is_single<R> ? R(dft_single) : R(dft_double);
  const index domain = dft_real_domain, rank = 1, perm[] = {dfti_packed_format, dft_perm_format};
  auto* own = reinterpret_cast<dfti_handle*>(&t.handle);
  by_type<R>(qel_dft_dfti_create_descriptor_s_1d, qel_dft_dfti_create_descriptor_d_1d, 0, 0)(
      own, &precision, &domain, &rank, &n);
  EXPECT_EQ(qel_dft_dfti_set_value_intval(own, perm, perm + 1), dft_ok);
  {
    const core_threads team(at_commit);
    EXPECT_EQ(qel_dft_dfti_commit_descriptor_external(own), dft_ok);
  }
  EXPECT_EQ(t.forward(f), 0);
  return f;
}

template <class R>
class planned_threads : public testing::Test {};
TYPED_TEST_SUITE(planned_threads, real_types);

TYPED_TEST(planned_threads, above_one_a_trigonometric_transform_has_the_bits_of_one_thread) {
  using R = TypeParam;
  for (const index n : {16'384, 131'072})
    for (index kind = 0; kind <= 5; ++kind) {
      const auto one = trig_bits<R>(n, kind, 1, 1);
      for (const index threads : {2, 4})
        for (const int at_commit : counts_at_commit) {
          const auto bits = trig_bits<R>(n, kind, threads, at_commit);
          EXPECT_TRUE(same_bits(bits.first, one.first))
              << "n " << n << ", type " << kind << ", ints[9] " << threads << ", commit on "
              << at_commit;
          EXPECT_TRUE(same_bits(bits.second, one.second))
              << "backward: n " << n << ", type " << kind << ", ints[9] " << threads
              << ", commit on " << at_commit;
        }
    }
}

TYPED_TEST(planned_threads, at_one_a_trigonometric_transform_is_planned_for_the_core_at_commit) {
  using R = TypeParam;
  constexpr index n = 16'384;
  for (index kind = 0; kind <= 5; ++kind)
    for (const int at_commit : counts_at_commit)
      EXPECT_TRUE(same_bits(trig_bits<R>(n, kind, 1, at_commit).first,
                            own_descriptor_bits<R>(n, kind, at_commit)))
          << "n " << n << ", type " << kind << ", commit on " << at_commit;
}

/// The solution of a 2-D problem with the core's count `at_init` at init and `at_commit` at
/// commit; ints[24] is overwritten after init with `threads` unless that is 0. The solve runs on
/// 3 threads.
template <class R>
guarded_array<R> solution_bits(const std::string& bc, index nx, int at_init, int at_commit,
                               index threads = 0) {
  const index ny = 6;
  const problem_2d p(nx, ny, bc, 1.2L, 0.7L, 1, 57);
  std::optional<solver_2d<R>> s;
  {
    const core_threads team(at_init);
    s.emplace(nx, ny, bc, R(1));
  }
  EXPECT_EQ(s->ints[24], at_init);
  s->ints[1] = s->ints[2] = 0;
  if (threads != 0) s->ints[24] = threads;
  p.load(*s);
  {
    const core_threads team(at_commit);
    EXPECT_EQ(s->commit(), 0);
  }
  const core_threads team(3);
  EXPECT_EQ(s->solve(), 0);
  return s->f;
}

TYPED_TEST(planned_threads, of_a_solver_initialised_on_several_are_one_for_each_transform) {
  using R = TypeParam;
  // A periodic x transforms two halves.
  const std::pair<std::string, index> cases[] = {
      {"DDDD", 16'384}, {"NNDD", 16'384}, {"PPDD", 32'768}};
  for (const auto& [bc, nx] : cases) {
    const guarded_array<R> one = solution_bits<R>(bc, nx, 1, 1);
    for (const int at_commit : counts_at_commit)
      EXPECT_TRUE(same_bits(solution_bits<R>(bc, nx, 2, at_commit), one))
          << bc << ", nx " << nx << ", init on 2, commit on " << at_commit;
    // The commit reads ints[24]: a count written after init acts as that count at init.
    EXPECT_TRUE(same_bits(solution_bits<R>(bc, nx, 1, 3, 2), one))
        << bc << ", nx " << nx << ", ints[24] 2 after init";
  }
}

}  // namespace
}  // namespace qel::test

// Every road against the definition.
#ifdef __linux__
#include <sys/mman.h>
#endif

#include "conv/roads.h"
#include "tests/conv/scene.h"

namespace qel::test {
namespace {

// Later tests pick pairs from here by index, so the order matters: shapes[1] is the line of 37 by
// 70, shapes[5] has two dimensions and shapes[6] has three.
const std::vector<std::pair<point, point>> shapes{{{1}, {1}},
                                                  {{37}, {70}},
                                                  {{45}, {6}},
                                                  {{1, 1}, {1, 3}},
                                                  {{3, 4}, {37, 9}},
                                                  {{19, 7}, {6, 5}},
                                                  {{2, 3, 2}, {9, 5, 4}},
                                                  {{3, 4, 2, 2}, {2, 2, 1, 3}},
                                                  {{2, 2, 1, 2, 2}, {4, 2, 1, 2, 1}},
                                                  {{1, 2, 2, 1, 2, 1, 2}, {2, 2, 1, 1, 1, 2, 2}}};

// How a run walks its arrays and which outputs it asks for. A step of 0 shrinks the layout to one
// element, so the operand repeats a single value; zstep is never 0, since outputs would then
// overwrite one another. The longest full result here has 37 + 70 - 1 = 106 places, so a `most` of
// 999 cuts nothing.
struct access {
  int32_t xstep, ystep, zstep, skip, decimation, most;
};
constexpr access accesses[]{{1, 1, 1, 0, 1, 999},  {2, -1, -2, 0, 1, 999}, {-1, 1, 2, 1, 2, 999},
                            {0, 2, -1, 2, 1, 999}, {-2, 0, 1, 3, 5, 999},  {2, -2, 1, 4, 1, 1}};

/// Sums of small integers are exact, unless they pass through a transform.
template <class T>
long double tolerance(const setup& s) {
  if (s.mode == conv_direct) return 0;
  // With in_double the bound follows the arithmetic inside and not the element type.
  return 2048 * (s.in_double ? epsilon<double> : epsilon<T>);
}

template <class T>
class Results : public testing::Test {
 protected:
  // Held for the length of each test, so executions run with one thread unless an inner
  // scoped_settings says otherwise.
  const core::scoped_settings alone_{{.threads = 1}};
};
TYPED_TEST_SUITE(Results, element_types);

TYPED_TEST(Results, FollowTheDefinition) {
  using T = TypeParam;
  for (const auto& [xshape, yshape] : shapes)
    for (const int32_t job : {conv_convolution, conv_correlation})
      for (const auto& [xstep, ystep, zstep, skip, decimation, most] : accesses) {
        setup s{xshape, yshape, job, 0, false, xstep, ystep, zstep, skip, decimation, most};
        // These values come from another scene than the ones that run. That works because each
        // scene fills its arrays from a newly made random_source in the same order, and because
        // mode and in_double play no part in the defining sums.
        const std::vector<wide> expected = scene<T>(s).expected();
        // Variants 0 and 1 are the Fourier and the direct mode; 2 and 3 repeat them with double
        // arithmetic inside, for single elements only.
        for (int variant = 0; variant < (is_single<T> ? 4 : 2); ++variant) {
          s.mode = variant % 2 ? conv_direct : conv_fourier;
          s.in_double = variant >= 2;
          scene<T> run(s);
          ASSERT_EQ(run.execute(), conv_ok) << s;
          ASSERT_TRUE(within(run.z, expected, tolerance<T>(s))) << s;
        }
      }
}

TYPED_TEST(Results, AreTheSameForAnyTeam) {
  for (const setup& s : {setup{{5, 4}, {9, 7}, conv_convolution, conv_fourier},
                         setup{{2, 3, 2, 2}, {5, 4, 6, 2}, conv_correlation, conv_fourier},
                         // Large enough for the team to share the copies and the transforms.
                         setup{{6, 5, 4, 3}, {9, 7, 6, 4}, conv_correlation, conv_fourier}}) {
    // Fractions round, so a sum taken in another order can differ in its last bits; small integers
    // would add up exactly and hide that. Both scenes hold the same inputs.
    scene<TypeParam> alone(s, filling::fractions), shared(s, filling::fractions);
    ASSERT_EQ(alone.execute(), conv_ok);
    const core::scoped_settings three({.threads = 3});
    ASSERT_EQ(shared.execute(), conv_ok);
    EXPECT_TRUE(same_bits(shared.z, alone.z)) << s;
  }
}

TYPED_TEST(Results, ARefusedAllocationLeavesZAlone) {
  // The second pair is long enough for the engine to need memory of its own.
  for (const auto& [xshape, yshape] : {shapes[1], {{300}, {301}}, shapes[5], shapes[6]})
    for (const int32_t mode : {conv_direct, conv_automatic}) {
      const setup s{xshape, yshape, conv_correlation, mode, false, 2, -1, 2};
      scene<TypeParam> run(s);
      const std::vector<wide> expected = run.expected();
      int transform_failures = 0;
      const int refusals = refuse_each_allocation([&] {
        std::ranges::fill(run.z, sentinel<TypeParam>);
        // The task is reused from one refusal to the next, and a status left by a failed execution
        // would be returned again by the next one.
        run.task->status = conv_ok;
        const conv_status_code status = run.execute();
        transform_failures += status == conv_transform_failed;
        if (status == conv_ok)  // A transform may have another way.
          EXPECT_TRUE(within(run.z, expected, tolerance<TypeParam>(s)));
        else
          EXPECT_TRUE(refusal_met() && run.z_untouched() &&
                      (status == conv_no_work_memory || status == conv_transform_failed));
      });
      EXPECT_GE(refusals, 2) << s;
      // In automatic mode a failed transform must show up at least once, except for 37 by 70,
      // where none may. In direct mode none may either.
      EXPECT_EQ(transform_failures > 0, mode != conv_direct && xshape != shapes[1].first) << s;
    }
}

TYPED_TEST(Results, DoubleArithmeticKeepsWhatSingleLoses) {
  using T = TypeParam;
  if constexpr (is_single<T>)
    for (const point& shape : {point{3}, point{3, 1}})
      for (const int32_t mode : {conv_direct, conv_fourier}) {
        // The window is one output at place 2, which for a length of 3 is lag 0, the sum of x[i] *
        // y[i]. In the second dimension of {3, 1} the skip is cut down to 0.
        scene<T> run({shape, shape, conv_correlation, mode, true, 1, 1, 1, 2, 1, 1});
        std::ranges::fill(run.x, one<T>);
        std::ranges::copy(std::array{one<T>, make<T>(0x1p-24), make<T>(0x1p-24)}, run.y.begin());
        ASSERT_EQ(run.execute(), conv_ok);
        // The terms are 1, 2^-24 and 2^-24. In single precision 1 + 2^-24 is a tie that rounds to
        // the even 1, both times, while double keeps the two small terms and gives 1 + 2^-23, the
        // next float above 1.
        EXPECT_EQ(real_part(run.z[0]), 1 + 0x1p-23f) << run.how;
      }
}

TEST(Results, OnlyWhatPaysIsCopied) {
  // The number beside a setup is how many allocations its execution requests. For x of 4 and y of
  // 10 at step 2, correlation goes from none at four outputs to two at five, and convolution from
  // one at five to two at six.
  const std::pair<setup, int> buffers[]{
      {{{4}, {9}, conv_convolution, conv_automatic}, 0},
      {{{4}, {9}, conv_correlation, conv_automatic}, 1},
      {{{4}, {9}, conv_convolution, conv_direct}, 1},
      {{{4, 2}, {9, 3}, conv_correlation, conv_direct}, 0},
      // Five outputs of four terms read ten elements twice: the jobs differ at this balance.
      {{{4}, {10}, conv_correlation, conv_direct, false, 2, 2, 1, 0, 1, 5}, 2},
      {{{4}, {10}, conv_correlation, conv_direct, false, 2, 2, 1, 0, 1, 4}, 0},
      {{{4}, {10}, conv_convolution, conv_direct, false, 2, 2, 1, 0, 1, 5}, 1},
      {{{4}, {10}, conv_convolution, conv_direct, false, 2, 2, 1, 0, 1, 6}, 2}};
  for (const auto& [s, count] : buffers) {
    scene<double> run(s);
    // Read after the scene is built, so that the difference leaves out the memory of the arrays
    // and the task.
    const index before = core::allocation_requests();
    EXPECT_EQ(run.execute(), conv_ok);
    EXPECT_EQ(core::allocation_requests() - before, count) << s;
  }
}

#ifdef __linux__
TEST(Results, OffsetsHaveMoreThan32Bits) {
  // The last of the 18 elements lies at 17 * 2^28 = 4563402752, beyond even an unsigned 32-bit
  // offset.
  constexpr int32_t size = 18, far = 1 << 28;
  // Starting with sizeof makes the whole product a std::size_t; size * far alone would overflow
  // int32_t.
  constexpr std::size_t bytes = sizeof(float) * size * far;
  void* sparse = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (sparse == MAP_FAILED) GTEST_SKIP() << "no address space";
  // z lies one float after y, so both use the same few touched pages of the mapping and their
  // elements, 2^28 apart, never meet.
  float *y = static_cast<float*>(sparse), *z = y + 1, two = 2;
  for (index i = 0; i < size; ++i) y[i * far] = float(i);

  const core::scoped_settings alone({.threads = 1});
  // The second entries serve the shape {18, 1}. With a negative stride output 0 lies at the high
  // end, so output i is found at (17 - i) * far.
  const point forward{far, 0}, backward{-far, 1};
  for (const point& shape : {point{size}, point{size, 1}})
    for (const int32_t mode : {conv_direct, conv_fourier}) {
      const task_ptr task = make_task({point(shape.size(), 1), shape, conv_convolution, mode},
                                      conv_real, conv_single);
      ASSERT_EQ(
          qel_conv_avx512_kor_exec(task.get(), &two, nullptr, y, &forward[0], z, &backward[0]),
          conv_ok);
      // The exchange wipes each output after reading it, so the next mode or shape cannot pass on
      // results left by the last one.
      for (index i = 0; i < size; ++i)
        EXPECT_NEAR(std::exchange(z[(size - 1 - i) * far], -1), 2 * i, 1e-4);
    }
  munmap(sparse, bytes);
}
#endif

/// No export sends one dimension to the Fourier road.
template <class A>
void expect_blocked_line(const setup& s) {
  scene<cfloat> run(s);
  const auto line = [](auto* data, const layout& at) {
    // The box gets a pointer to element 0, while exec gets the start of the storage. They differ
    // for negative steps: with 100 elements at step -2, element 0 is at offset 198.
    return conv::box{data + at.offset({0}), 1, {at.shape[0]}, {at.stride[0]}};
  };
  // Both jobs give the first output as a place in the full result, so s.skip goes in as it is;
  // make_task has to turn it into a lag for correlation.
  const conv::problem<cfloat> task{
      s.job == conv_convolution ? conv::job::convolution : conv::job::correlation,
      line(run.x.data(), run.x_at),
      line(run.y.data(), run.y_at),
      line(run.z.data(), run.z_at),
      {s.skip},
      {s.decimation}};
  ASSERT_EQ((conv::by_fourier<cfloat, A>(task)), conv_ok);
  EXPECT_TRUE(within(run.z, run.expected(), tolerance<A>(s))) << s;
}

TEST(Results, OneDimensionCanBeTransformedInBlocks) {
  for (const auto& [x, y] : {std::pair{100, 10}, {3, 40}, {2, 40}, {10, 23}, {10, 24}})
    for (const int32_t job : {conv_convolution, conv_correlation}) {
      expect_blocked_line<cfloat>({{x}, {y}, job, conv_fourier});
      expect_blocked_line<cdouble>({{x}, {y}, job, conv_fourier, true, -2, 2, -1, 3, 2});
    }
}

}  // namespace
}  // namespace qel::test

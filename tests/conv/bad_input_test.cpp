// Tasks created, edited, copied and executed with mutated arguments: every call answers with a
// status, a failed execution leaves z as it was, and no task leaves a block behind.
#include <climits>
#include <cstring>
#include <set>

#include "tests/conv/scene.h"

namespace qel::test {
namespace {

const std::set<conv_status_code> answers = {conv_ok,
                                            conv_no_task_memory,
                                            conv_null_argument,
                                            conv_bad_precision,
                                            conv_no_work_memory,
                                            conv_unknown_edit,
                                            conv_not_editable,
                                            conv_copy_hook_failed,
                                            conv_release_hook_failed,
                                            conv_bad_rank,
                                            conv_bad_start,
                                            conv_bad_decimation,
                                            conv_bad_xshape,
                                            conv_bad_yshape,
                                            conv_bad_zshape,
                                            conv_bad_zstride,
                                            conv_null_x,
                                            conv_null_y,
                                            conv_null_z,
                                            conv_transform_failed};

struct draws {
  random_source random;

  bool chance(index in) { return random.between(0, in - 1) == 0; }
  template <class T, std::size_t n>
  T one_of(const T (&values)[n]) {
    return values[random.between(0, n - 1)];
  }
  /// Mostly one of the valid codes, sometimes anything.
  int32_t code(int32_t low, int32_t high) {
    static const int32_t odd[] = {0, -1, 3, 9, INT_MIN, INT_MAX};
    return chance(10) ? one_of(odd) : int32_t(random.between(low, high));
  }
  /// Shapes of no elements. Large ones are left out: they are valid, and the arrays would have to
  /// be as large.
  int32_t odd_shape() {
    static const int32_t values[] = {0, -1, -7, INT_MIN};
    return one_of(values);
  }
  /// Values that no start or decimation may have, or whose sums pass 32 bits.
  int32_t odd() {
    static const int32_t values[] = {0, -1, -7, INT_MIN, INT_MAX, INT_MAX - 1, 1 << 30, -(1 << 30)};
    return one_of(values);
  }
};

/// Where the elements of one array lie: dense, with a step of 1, 2 or -1 (or 0 for x and y).
struct placement {
  point stride;
  index span = 1;
  bool given = false;

  placement(draws& d, const point& shape, bool may_be_zero) {
    given = !d.chance(3);
    const int32_t steps[] = {1, 2, -1, may_be_zero ? 0 : 1};
    const int32_t step = given ? d.one_of(steps) : 1;
    index below = 1;
    for (const int32_t size : shape) {
      const index extent = std::clamp<index>(size, 1, 64);
      stride.push_back(int32_t(step * below));
      span += (extent - 1) * std::abs(step * below);
      below *= extent;
    }
  }
  const int32_t* strides() const { return given ? stride.data() : nullptr; }
};

/// The elements of a shape, or -1 if it is not a small one that the arrays can be made for.
index small_volume(const point& shape) {
  index volume = 1;
  for (const int32_t size : shape) {
    if (size < 1 || size > 64) return -1;
    volume *= size;
  }
  return volume;
}

TEST(bad_input, mutated_tasks_answer_with_a_status) {
  draws d{random_source(27)};
  const index live = core::live_blocks();
  int computed = 0;
  for (int trial = 0; trial < 2000; ++trial) {
    const int32_t rank = d.chance(10) ? d.code(1, 7) : int32_t(d.random.between(1, 4));
    const int32_t job = d.code(1, 2), mode = d.code(0, 2), kind = d.code(1, 2);
    const int32_t precision = d.code(1, 2);
    const index width = std::clamp<int32_t>(rank, 1, conv_max_rank);
    const int32_t most = rank <= 2 ? 6 : 3;
    point xshape(width), yshape(width), zshape(width), start(width), decimation(width, 1);
    for (index k = 0; k < width; ++k) {
      xshape[k] = d.chance(15) ? d.odd_shape() : int32_t(d.random.between(1, most));
      yshape[k] = d.chance(15) ? d.odd_shape() : int32_t(d.random.between(1, most));
      const index full = index(xshape[k]) + yshape[k] - 1;
      zshape[k] = d.chance(15) ? d.odd() : int32_t(std::clamp<index>(full, 1, 2 * most));
      start[k] = d.chance(15) ? d.odd() : int32_t(d.random.between(job == 2 ? 1 - most : 0, 1));
      if (d.chance(15)) decimation[k] = d.odd();
      if (d.chance(8)) decimation[k] = int32_t(d.random.between(1, 3));
    }
    SCOPED_TRACE(testing::Message() << "trial " << trial << ", rank " << rank << ", job " << job
                                    << ", mode " << mode << ", kind " << kind);

    const index element = (precision == conv_single ? 4 : 8) * (kind == conv_complex ? 2 : 1);
    const placement xs(d, xshape, true), ys(d, yshape, true), zs(d, zshape, false);
    // Arrays for the shapes as they stand, or a single element where a shape is absurd: only a
    // refused execution may then get them.
    const bool small =
        small_volume(xshape) > 0 && small_volume(yshape) > 0 && small_volume(zshape) > 0;
    guarded_array<char> x(small ? xs.span * element : element, char(0));
    guarded_array<char> y(small ? ys.span * element : element, char(0));
    guarded_array<char> z(small ? zs.span * element : element, char(0x55));

    conv_task* task = nullptr;
    const bool fixed_x = d.chance(3);
    const conv_status_code created =
        fixed_x ? qel_conv_avx512_kor_newtaskx(&task, job, 0, mode, kind, precision, rank,
                                               xshape.data(), yshape.data(), zshape.data(),
                                               x.data(), xs.strides())
                : qel_conv_avx512_kor_newtask(&task, job, 0, mode, kind, precision, rank,
                                              xshape.data(), yshape.data(), zshape.data());
    EXPECT_TRUE(answers.contains(created)) << "create " << created;
    if (!task) continue;
    task_ptr owned(task);

    // Edits, valid or not; each must answer.
    for (index k = d.random.between(0, 3); k > 0; --k) {
      const int32_t edit = d.code(3, 9);
      const int32_t value = d.code(1, 2);
      const int32_t* argument = edit == conv_edit_start        ? start.data()
                                : edit == conv_edit_decimation ? decimation.data()
                                                               : &value;
      const conv_status_code edited = qel_conv_avx512_kor_edittask(task, edit, argument);
      EXPECT_TRUE(answers.contains(edited)) << "edit " << edit << ": " << edited;
    }
    if (d.chance(4)) {
      conv_task* copy = nullptr;
      const conv_status_code copied = qel_conv_avx512_kor_copytask(&copy, task);
      EXPECT_TRUE(answers.contains(copied)) << "copy " << copied;
      EXPECT_EQ(copied == conv_ok, copy != nullptr);
      if (copy) owned.reset(task = copy);
    }

    const std::vector<char> before(z.begin(), z.end());
    const conv_status_code executed =
        fixed_x ? qel_conv_avx512_kor_execx(task, y.data(), ys.strides(), z.data(), zs.strides())
                : qel_conv_avx512_kor_exec(task, x.data(), xs.strides(), y.data(), ys.strides(),
                                           z.data(), zs.strides());
    EXPECT_TRUE(answers.contains(executed)) << "execute " << executed;
    if (executed == conv_ok) {
      EXPECT_TRUE(small) << "an execution with absurd shapes worked";
      ++computed;
    } else if (executed != conv_transform_failed) {
      EXPECT_TRUE(std::equal(before.begin(), before.end(), z.begin())) << "z changed";
    }
    if (testing::Test::HasFailure()) break;
  }
  EXPECT_EQ(core::live_blocks(), live);
  EXPECT_GT(computed, 600) << "the mutations should leave many tasks fit to execute";
}

}  // namespace
}  // namespace qel::test

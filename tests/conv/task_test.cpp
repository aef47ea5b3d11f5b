// The life of a task, and the checks of an execution.
#include "qel/core/services.h"
#include "tests/conv/scene.h"

namespace qel::test {
namespace {

constexpr auto copytask = qel_conv_avx512_kor_copytask;
constexpr auto edittask = qel_conv_avx512_kor_edittask;
constexpr auto deletetask = qel_conv_avx512_kor_deletetask;

task_ptr small_task() { return make_task({{2}, {3}}, conv_real, conv_double); }

// With stride -2, x reads as {1, 2}: element 0 is the last one stored. The first output is lag -1,
// 2 * 1 = 2, and the next is lag 0, 1 + 2 = 3.
TEST(Task, LivesThroughTheCore) {
  const double x[]{2, 0, 1}, y[]{1, 1, 1};
  point xshape{2}, yshape{3}, zshape{2}, xstride{-2}, start{0};
  conv_task *task = nullptr, *copy = nullptr;
  ASSERT_EQ(
      qel_conv_avx512_kor_NewTaskX(&task, conv_correlation, 7, conv_direct, conv_real, conv_double,
                                   1, &xshape[0], &yshape[0], &zshape[0], x, &xstride[0]),
      conv_ok);
  // Spoils the caller's arrays, so the execution succeeds only if the task kept its own shapes and
  // stride.
  xshape[0] = yshape[0] = zshape[0] = xstride[0] = 99;
  std::vector<double> z(2);
  EXPECT_EQ(qel_conv_avx512_kor_ExecX(task, y, nullptr, z.data(), nullptr), conv_ok);
  EXPECT_EQ(z, (std::vector<double>{2, 3}));

  start[0] = 1;
  EXPECT_EQ(qel_conv_avx512_kor_EditTask(task, conv_edit_start, &start[0]), conv_ok);
  EXPECT_EQ(qel_conv_avx512_kor_CopyTask(&copy, task), conv_ok);
  // The original is edited back and deleted, so the copy must hold its own start of 1.
  start[0] = 0;
  EXPECT_EQ(edittask(task, conv_edit_start, &start[0]), conv_ok);
  EXPECT_EQ(qel_conv_avx512_kor_DeleteTask(&task), conv_ok);
  EXPECT_EQ(task, nullptr);

  const task_ptr owner(copy);
  EXPECT_EQ(copy->creation_word, 7);
  // The operands are swapped here: {1, 1} slides over {2, 0, 1}. Lags 1 and 2 give 0 + 1 = 1 and
  // 1, whereas a start of 0 would give {2, 1}.
  EXPECT_EQ(qel_conv_avx512_kor_Exec(copy, y, nullptr, x, nullptr, z.data(), nullptr), conv_ok);
  EXPECT_EQ(z, (std::vector<double>{1, 1}));
}

TEST(Task, NullArguments) {
  const int32_t size = 1;
  conv_task* none = nullptr;
  const auto create = qel_conv_avx512_kor_NewTask;
  // Each call has one null argument among otherwise usable ones.
  for (const conv_status_code status :
       {create(nullptr, 1, 0, 1, 1, 1, 1, &size, &size, &size),
        create(&none, 1, 0, 1, 1, 1, 1, nullptr, &size, &size),
        create(&none, 1, 0, 1, 1, 1, 1, &size, nullptr, &size),
        create(&none, 1, 0, 1, 1, 1, 1, &size, &size, nullptr), copytask(&none, nullptr),
        copytask(nullptr, small_task().get()), edittask(nullptr, conv_edit_mode, &size),
        deletetask(nullptr), qel_conv_avx512_kor_execx(nullptr, &size, &size, &none, &size),
        qel_conv_avx512_kor_exec(nullptr, &size, &size, &size, &size, &none, &size)})
    EXPECT_EQ(status, -5);
  // Deleting through a pointer to a null task succeeds, unlike deleting through a null pointer
  // above.
  EXPECT_EQ(deletetask(&none), conv_ok);
}

// Refused edits clear the commit too, but unlike a failed execution they do not stick: the next
// pass has to execute with conv_ok on the same task.
TEST(Task, EveryEditClearsTheCommit) {
  scene<double> run({{2}, {3}});
  const int32_t value = 2;
  for (const auto& [edit, status] : {std::pair{0, -2211},
                                     {20, -2211},
                                     {1, -2212},
                                     {7, -2212},
                                     {19, -2212},
                                     {conv_edit_mode, 0},
                                     {conv_edit_word, 0}}) {
    ASSERT_EQ(run.execute(), conv_ok);
    EXPECT_EQ(run.task->committed, 1);
    EXPECT_EQ(edittask(run.task.get(), edit, &value), status);
    EXPECT_EQ(run.task->committed, 0);
  }
  EXPECT_EQ(std::pair(run.task->mode, run.task->edit_word), std::pair(2, 2));
  // The edit number is unknown as well, so this also fixes the order: the null value is reported
  // first.
  EXPECT_EQ(edittask(run.task.get(), 20, nullptr), conv_null_argument);
}

TEST(Task, AFailureSticks) {
  scene<double> run({{2}, {3}});
  conv_task *task = run.task.get(), *copy = nullptr;
  // The task was created without an x of its own, which execx needs. The failure stays in the
  // task, so the complete call that follows, the edit and the copy all return the same status.
  EXPECT_EQ(qel_conv_avx512_kor_execx(task, run.y.data(), nullptr, run.z.data(), nullptr), -2331);
  EXPECT_EQ(run.execute(), -2331);
  EXPECT_EQ(edittask(task, conv_edit_mode, &task->job), -2331);
  EXPECT_EQ(copytask(&copy, task), -2331);
  EXPECT_TRUE(run.z_untouched() && !copy);
}

TEST(Task, AttachedDataIsNeverSharedOrLeaked) {
  const index live = core::live_blocks();
  conv_task *task = small_task().release(), *copy = nullptr;
  task->attached_data = qel_serv_malloc(8, 8);
  // Data is attached but there is no copy hook yet, so the copy is refused rather than sharing the
  // pointer.
  EXPECT_EQ(copytask(&copy, task), -2230);
  // The hook returns nonzero when its allocation fails, which copytask reports as -2230.
  task->copy_hook = [](conv_task*, void** data, void*) -> int32_t {
    return !(*data = qel_serv_malloc(8, 8));
  };
  // Refusing the first allocation hits the copy itself, refusing the second hits the hook's block.
  for (const auto& [refused, status] : {std::pair{1, -4}, {2, -2230}}) {
    core::refuse_allocations(refused);
    EXPECT_EQ(copytask(&copy, task), status);
    core::allow_allocations();
  }
  EXPECT_EQ(copy, nullptr);
  ASSERT_EQ(copytask(&copy, task), conv_ok);
  EXPECT_NE(copy->attached_data, task->attached_data);

  // This hook frees nothing, and the original has no release hook at all, which gives -2240. The
  // live count must still return to where it began after both deletions.
  copy->release_hook = [](conv_task*, void*) -> int32_t { return 0; };
  EXPECT_EQ(deletetask(&copy), conv_ok);
  EXPECT_EQ(deletetask(&task), -2240);
  EXPECT_EQ(core::live_blocks(), live);
}

/// The arguments of an execution that is expected to fail, unless it has one element.
struct call {
  int32_t job = conv_convolution, internal = conv_double;
  point xshape{1}, yshape{1}, zshape{1}, zstride{1}, start{0}, decimation{1};
  std::string missing{};

  /// The arrays are filled up with valid entries.
  conv_status_code run(int32_t rank, int32_t mode) {
    // At least one entry, so that taking the address of element 0 holds for rank 0 and -1 too.
    const int size = max(rank, 1);
    for (point* values : {&xshape, &yshape, &zshape, &zstride, &decimation})
      values->resize(size, 1);
    start.resize(size, 0);
    conv_task *first = nullptr, *task = nullptr;
    qel_conv_avx512_kor_newtask(&first, job, 0, mode, conv_real, conv_double, rank, &xshape[0],
                                &yshape[0], &zshape[0]);
    edittask(first, conv_edit_start, &start[0]);
    edittask(first, conv_edit_decimation, &decimation[0]);
    edittask(first, conv_edit_internal_precision, &internal);
    // The original is deleted at the end of this statement, so the execution depends on what the
    // copy carried over, bad values included. The statuses of these set-up calls are dropped.
    copytask(&task, task_ptr(first).get());

    double x = 1, y = 1, z = 0;
    // Zero strides let one double stand for a whole operand, so a row may declare sizes such as 4
    // and 6.
    const point still(size, 0);
    const auto given = [&](char name, double& value) {
      return missing.find(name) == missing.npos ? &value : nullptr;
    };
    const conv_status_code status =
        qel_conv_avx512_kor_exec(task_ptr(task).get(), given('x', x), &still[0], given('y', y),
                                 &still[0], given('z', z), &zstride[0]);
    // x and y are 1, so a successful run leaves a positive z and a failed one must leave the 0.
    EXPECT_EQ(z == 0, status != conv_ok);
    return status;
  }
};

// Many rows hold several faults, and the status tells which is checked first. With one dimension,
// the pointer and shape of x come before those of y, and then z; with two, missing pointers are
// reported before bad shapes. A zero z stride comes after the shapes with one dimension and before
// them with two. A bad start comes before a bad decimation.
TEST(Checks, ComeInTheirOrder) {
  // Sizes of INT32_MAX and 2 give a full length of 2^31, which does not fit in int32_t. A huge
  // decimation is accepted where there is a single output, as it is then never applied.
  constexpr int32_t huge = INT32_MAX;
  // Sizes 4 and 6 allow convolution starts up to 4 + 6 - 2 = 8 and correlation lags from -3 to 5.
  // The last output must fit too: 5 outputs at decimation 2^30 end at 2^32, which would wrap to 0
  // in 32 bits, and the extents 2^30, 2^30 and 16 multiply to 2^64.
  const struct {
    int32_t rank;
    call arguments;
    conv_status_code status;
  } cases[]{{0, {.missing = "x"}, -2301},
            {-1, {}, -2301},
            {8, {}, -2301},
            {200, {}, -2301},
            {1, {.internal = conv_single, .missing = "x"}, -2000},
            {2, {.internal = conv_single}, 0},
            {1, {.xshape = {0}, .missing = "xyz"}, -2331},
            {1, {.xshape = {0}, .missing = "yz"}, -2311},
            {2, {.xshape = {0}, .missing = "yz"}, -2332},
            {1, {.yshape = {0}, .missing = "yz"}, -2332},
            {1, {.yshape = {0}, .missing = "z"}, -2312},
            {2, {.yshape = {0}, .missing = "z"}, -2333},
            {1, {.zshape = {0}, .missing = "z"}, -2333},
            {2, {.xshape = {1, 0}, .yshape = {1, 0}}, -2311},
            {2, {.yshape = {0}, .zshape = {0}}, -2312},
            {1, {.zshape = {0}, .zstride = {0}}, -2313},
            {2, {.xshape = {1, 0}, .zstride = {0}, .start = {9}}, -2323},
            {1, {.start = {-1}, .decimation = {0}}, -2302},
            {1, {.xshape = {4}, .yshape = {6}, .start = {8}, .decimation = {huge}}, 0},
            {1, {.xshape = {4}, .yshape = {6}, .start = {9}}, -2302},
            {2, {.job = 2, .xshape = {4}, .yshape = {6}, .start = {-3}}, 0},
            {2, {.job = 2, .xshape = {4}, .yshape = {6}, .start = {-4}}, -2302},
            {2, {.job = 2, .xshape = {4}, .yshape = {6}, .start = {6}}, -2302},
            {1, {.decimation = {0}}, -2303},
            {1, {.job = 2, .yshape = {6}, .zshape = {4}, .decimation = {2}}, -2303},
            {2, {.xshape = {9}, .zshape = {5}, .decimation = {1 << 30}}, -2303},
            {1, {.job = 1, .xshape = {huge}, .yshape = {2}}, -2302},
            {1, {.job = 2, .xshape = {huge}, .yshape = {2}}, -2302},
            {3, {.xshape = {1 << 30, 1 << 30, 16}}, -2001},
            {2, {.xshape = {huge, huge}, .yshape = {huge, huge}}, -2001}};
  // Rows are taken by value because run resizes the arrays of its call. The second mode sees them
  // already filled up, which changes nothing at the same rank.
  for (int row = 0; auto [rank, arguments, status] : cases) {
    for (const int32_t mode : {conv_direct, conv_fourier})
      EXPECT_EQ(arguments.run(rank, mode), status) << "row " << row << ", mode " << mode;
    ++row;
  }
}

// Neither task's window differs by accident: with an xshape of 3, lag 0 is place 2, hence the skip
// of 2 on the known side, which leaves (3 + 5 - 2 - 2) + 1 = 5 outputs. The unknown job gets no
// start edit, so its default start is what is tested.
TEST(Checks, AnUnknownJobCorrelatesFromLagZero) {
  scene<float> unknown({.xshape = {3}, .yshape = {5}, .job = 3, .most = 5});
  const scene<float> known({.xshape = {3}, .yshape = {5}, .job = conv_correlation, .skip = 2});
  ASSERT_EQ(unknown.execute(), conv_ok);
  EXPECT_TRUE(same_values(unknown.z, known.expected()));
}

}  // namespace
}  // namespace qel::test

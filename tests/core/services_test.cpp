/*
 * Checks the core's services as a caller meets them: memory blocks, error reports, bounded text
 * and thread teams. Where reports go depends on scope: while a core::report_log is alive, the
 * tests read them back from it as records; without one, they capture the same reports as lines on
 * the error stream. The team test adds to a plain shared sum, so its result rests on the core's
 * lock and barrier.
 */
#include <omp.h>

#include <atomic>

#include "core/threads/team.h"
#include "qel/core.h"
#include "support/buffer.h"
#include "support/range.h"
#include "tests/support/check.h"

namespace qel::test {
namespace {

TEST(Memory, HonoursAlignmentAndRefusesImpossibleSizes) {
  for (const int alignment : {16, 128, 4096, 4 << 20})
    for (const index size : {0, 100, 1 << 20}) {
      // Size 0 must also give a block that tests true and is aligned.
      const work_buffer<char> block(size, alignment);
      ASSERT_TRUE(block);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.data()) % alignment, 0);
      std::fill_n(block.data(), size, 1);
    }
  EXPECT_FALSE(heap_buffer<double>(-1));
  // The byte count, (2^61 + 1) * 8 = 2^64 + 8, would wrap to 8 in 64 bits, so the refusal must
  // come before the multiplication is relied on.
  EXPECT_FALSE(heap_buffer<double>((index{1} << 61) + 1));
  // With a 64-bit size, (2^63 + 1) * 2 wraps to 2, a size that could easily be had.
  EXPECT_EQ(qel_serv_calloc(SIZE_MAX / 2 + 2, 2, 64), nullptr);
}

TEST(Memory, EachAllocationCanBeRefusedInTurn) {
  const int refusals = refuse_each_allocation([] {
    const work_buffer<int> work(3);
    const heap_buffer<int> object(3);
    EXPECT_EQ(work && object, !refusal_met());
  });
  // One refusal for each of the two buffers.
  EXPECT_EQ(refusals, 2);
}

TEST(Reports, ReachTheLog) {
  core::report_log log;
  const std::int64_t position = 3;
  EXPECT_FALSE(qel_serv_check_ptr(&position, "SGEMM"));
  EXPECT_TRUE(qel_serv_check_ptr_and_warn(nullptr, "DGEMM"));
  // The name is passed with its length, not its end: the 6 cuts it to DGETRS in the record.
  qel_serv_xerbla("DGETRS and more", &position, 6);
  EXPECT_EQ(log.take(), (std::vector<core::report>{{core::report::out_of_memory, "DGEMM"},
                                                   {core::report::bad_argument, "DGETRS", 3}}));
}

TEST(Reports, GoToTheErrorStreamWithoutALog) {
  const std::int64_t position = 4;
  testing::internal::CaptureStderr();
  qel_serv_xerbla("ZHEEVX", &position, 6);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "QEL error: argument 4 of ZHEEVX is invalid.\n");
}

/// The routines of the library that report name the argument at fault; others are left as they are.
TEST(Reports, NameTheArgumentOfARoutineThatTheCoreKnows) {
  const struct {
    const char* routine;
    std::int64_t position;
    const char* line;
  } cases[] = {{"DGETRS", 1, "QEL error: argument 1 (TRANS) of DGETRS is invalid.\n"},
               {"CGETRS", 8, "QEL error: argument 8 (LDB) of CGETRS is invalid.\n"},
               {"SLASD3", 16, "QEL error: argument 16 (LDVT2) of SLASD3 is invalid.\n"},
               {"DLASCL", 9, "QEL error: argument 9 (LDA) of DLASCL is invalid.\n"},
               {"DGETRS", 12, "QEL error: argument 12 of DGETRS is invalid.\n"},
               {"DGETRF", 1, "QEL error: argument 1 of DGETRF is invalid.\n"}};
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    qel_serv_xerbla(c.routine, &c.position, 6);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
  }
}

// Each case spoils one argument. The routine answers with minus its position in info, reports the
// positive position, and leaves the matrix untouched.
TEST(Reports, TheScalingOfAMatrixChecksItsArguments) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* type;
    double cfrom, cto;
    std::int64_t m, n, lda, info;
  } cases[] = {{"H", 1, 2, 2, 2, 2, -1},   {"G", 0, 2, 2, 2, 2, -4},  {"G", nan, 2, 2, 2, 2, -4},
               {"G", 1, nan, 2, 2, 2, -5}, {"G", 1, 2, -1, 2, 2, -6}, {"G", 1, 2, 2, -1, 2, -7},
               {"G", 1, 2, 2, 2, 1, -9}};
  for (const auto& c : cases) {
    core::report_log log;
    const std::int64_t band = 0;
    std::int64_t info = 0;
    double a[4] = {1, 2, 3, 4};
    qel_lapack_dlascl(c.type, &band, &band, &c.cfrom, &c.cto, &c.m, &c.n, a, &c.lda, &info, 1);
    EXPECT_EQ(info, c.info);
    EXPECT_EQ(log.take(),
              (std::vector<core::report>{{core::report::bad_argument, "DLASCL", -c.info}}));
    EXPECT_EQ(a[0], 1);
  }
  // An infinite divisor scales by the quotient at once.
  const std::int64_t band = 0, two = 2;
  const float infinite = INFINITY, to = 3;
  float a[4] = {1, -2, 0.5f, 8};
  // Starts at a value other than 0, so that the 0 expected below must have been written by the
  // call.
  std::int64_t info = 5;
  qel_lapack_slascl("G", &band, &band, &infinite, &to, &two, &two, a, &two, &info, 1);
  EXPECT_EQ(info, 0);
  // 3 / infinity is 0; the entry -2 may become -0, which compares equal to 0.
  for (const float x : a) EXPECT_EQ(x, 0) << x;
}

TEST(Texts, ATextThatDoesNotFitLeavesItsTargetEmpty) {
  char text[8] = "kept";
  // "12 of many" takes 10 characters and a terminator, more than the 8 bytes.
  EXPECT_EQ(qel_serv_sprintf_s(text, sizeof text, "%Ii of %s", std::int64_t{12}, "many"), -1);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(qel_serv_sprintf_s(text, sizeof text, "%Ii of %s", std::int64_t{1}, "3"), 6);
  EXPECT_STREQ(text, "1 of 3");
  // The eight characters fill the target and leave no room for the terminator; a count of 5,
  // below, does fit.
  EXPECT_EQ(qel_serv_strncpy_s(text, sizeof text, "eight ch", 100), 1);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(qel_serv_strncpy_s(text, sizeof text, "eight ch", 5), 0);
  EXPECT_STREQ(text, "eight");
}

TEST(Threads, MembersRunTogetherAndNestedRegionsRunAlone) {
  std::atomic<int> arrived = 0;
  std::int32_t lock = 0;
  index sum = 0;
  core::run_team(3, [&](int member, int members) {
    ASSERT_EQ(members, 3);
    // Each member spins until all three have arrived, so a team whose members ran one after
    // another would never get past this loop.
    for (++arrived; arrived < members;) qel_serv_thread_yield();
    core::run_team(2, [](int, int inner) { EXPECT_EQ(inner, 1); });
    const range share = balanced_share(10'000, members, member);
    for (index i = share.begin; i < share.end; ++i) {
      qel_serv_lock(&lock);
      sum += i;
      qel_serv_unlock(&lock);
    }
    // Without the barrier, a member that finished its share early would read a partial sum. The
    // whole is 9999 * 10000 / 2.
    core::team_barrier();
    EXPECT_EQ(sum, 49'995'000);
  });
}

/// A team gets as many members as team_size answers, also when the core's setting asks for more
/// than OMP_THREAD_LIMIT allows (.ci/threads runs this under a limit of 2).
TEST(Threads, ATeamGetsTheSizeThatTeamSizeAnswers) {
  if (omp_get_dynamic()) GTEST_SKIP() << "a dynamic team may get fewer";
  for (const int threads : {0, 3, 4}) {
    const core::scoped_settings setting({.threads = threads});
    const int size = core::team_size();
    std::atomic<int> got = 0;
    core::run_team(size, [&](int member, int members) {
      if (member == 0) got = members;
    });
    EXPECT_EQ(got, size) << "setting " << threads;
    if (threads > 0 && omp_get_max_active_levels() > 0) {
      // Under a limit of 2, settings 3 and 4 both give 2.
      EXPECT_EQ(size, std::min(threads, omp_get_thread_limit()));
    }
  }
}

}  // namespace
}  // namespace qel::test

// The transforms' diagnostics: their texts, their sets, and where they go.
#include <functional>

#include "qel/core/pde.h"
#include "tests/pde/scratch_directory.h"
#include "tests/pde/trig_fixture.h"

namespace qel::test {
namespace {

// Provokes warnings and errors from the trigonometric transforms and compares the text each one
// leaves behind. A test sets ints[1] for errors and ints[2] for warnings before the commit: a
// positive value sends the text to standard output, which the tests capture, and a negative one
// sends it to the log file. The log is read back by a relative name, so these tests run in a
// scratch directory. The last two tests need no log, as they ask for message texts by number or
// capture the screen.
class in_scratch_directory : public scratch_directory {
 protected:
  static std::string log() { return text_of("QEL_Trig_Transforms_Log.txt"); }
};

// The three commits share one log, so each check compares against the text saved from the step
// before.
TEST_F(in_scratch_directory, warnings_append_to_the_log_and_errors_go_to_the_screen) {
  trig<double> t(8, 0);
  t.ints[1] = 1;
  // Negative, so warnings go to the log, while ints[1] = 1 above keeps errors on the screen.
  t.ints[2] = -1;
  guarded_array<double> f(9, 0.0);
  f[0] = 0.5, f[8] = -2;
  EXPECT_EQ(t.commit(f), 1);
  const std::string first = log();
  // rfind with position 0 can match at the start alone, which makes this a test for a prefix.
  EXPECT_EQ(first.rfind("\nTrigonometric transforms, diagnostic:\nWarning.\n", 0), 0u) << first;
  EXPECT_NE(first.find("|f[0]| = 5.000000e-01"), std::string::npos) << first;
  EXPECT_NE(first.find("|f[n]| = 2.000000e+00"), std::string::npos) << first;
  EXPECT_EQ(first.substr(first.size() - 2), "\n\n");

  testing::internal::CaptureStdout();
  EXPECT_EQ(t.commit(f), -10000);  // a warning status stops the next commit
  const std::string screen = testing::internal::GetCapturedStdout();
  EXPECT_NE(screen.find("Error.\nThe commit found trig_int_params[6] = 1,"), std::string::npos)
      << screen;
  // The refused commit wrote its error to the screen and left the log as it was.
  EXPECT_EQ(log(), first);

  // A new commit stores a new descriptor over the old one, which the caller frees first.
  EXPECT_EQ(t.release(), 0);
  // Messages now name elements in the other style: trig_int_params[9] is shown as
  // trig_int_params(10), and f[0] as f(1).
  t.ints[8] = 0;  // elements counted from 1
  t.ints[9] = -2;
  // The end values give 1 and the negative thread count adds 10, hence 11.
  EXPECT_EQ(t.commit(f), 11);
  const std::string both = log();
  // The old text is still the prefix of the log, so the second diagnostic was appended.
  EXPECT_EQ(both.rfind(first, 0), 0u);
  // The search starts behind the first diagnostic, so a match in the old text cannot satisfy it.
  EXPECT_NE(both.find("|f(1)| = 5.000000e-01", first.size()), std::string::npos) << both;
  EXPECT_NE(both.find("trig_int_params(10) = -2 is negative"), std::string::npos) << both;
  EXPECT_NE(both.find("trig_int_params(10) = 1."), std::string::npos) << both;
}

// All of f is zero, so the end values raise nothing and the status is 10 for the tolerance alone.
TEST_F(in_scratch_directory, the_single_sets_show_the_single_default_tolerance) {
  trig<float> t(7, 3);
  t.ints[2] = -1;
  t.reals[0] = -1;
  guarded_array<float> f(8, 0.0f);
  EXPECT_EQ(t.commit(f), 10);
  char expected[64];
  // The default is n times 1e-5, about 7e-05 here, multiplied in float before it is widened for
  // printing.
  std::snprintf(expected, sizeof expected, "trig_real_params[0] = %e.", double(7.0f * 1e-5f));
  EXPECT_NE(log().find(expected), std::string::npos) << log();
  EXPECT_NE(log().find("trig_real_params[0] = -1.000000e+00 is negative"), std::string::npos);
}

TEST_F(in_scratch_directory, each_error_shows_its_own_text) {
  // A constant, so the lambdas below can use it without a capture.
  const index n = 6;
  const struct {
    const char* name;
    std::function<index(trig<double>&, guarded_array<double>&)> run;
    index type, status;
    const char* text;
  } cases[] = {
      {"a size too small",
       [](auto& t, auto& f) {
         t.ints[0] = 1;
         return t.commit(f);
       },
       1, -100, "The transform size trig_int_params[0] = 1 is too small."},
      {"an unknown type",
       [](auto& t, auto& f) {
         t.ints[5] = 6;
         return t.commit(f);
       },
       1, -100, "trig_int_params[5] = 6 is unknown.\nTypes 0 and 1"},
      {"a stage that no transform runs from",
       [](auto& t, auto& f) {
         // The commit must come first: it leaves 0 in ints[6], which the next line then spoils.
         t.commit(f);
         t.ints[6] = 1;
         return t.forward(f);
       },
       1, -10000, "trig_int_params[6] = 1, where a successful commit leaves 0."},
      {"a size changed after the commit",
       [](auto& t, auto& f) {
         t.commit(f);
         t.ints[0] = 0;
         return t.forward(f);
       },
       1, -10000, "The transform size was changed after the commit:\ntrig_int_params[0] = 0."},
      {"a zero sine in the table",
       [](auto& t, auto& f) {
         t.commit(f);
         // Element 9 of the 11 that type 2 needs for n = 6.
         t.reals[2 + n + 1] = 0;
         return t.forward(f);
       },
       2, -200, "A sine in trig_real_params that the forward transform divides by is zero."},
      {"a staggered cosine transform's last value",
       [](auto& t, auto& f) {
         f[n] = 1;
         return t.commit(f);
       },
       2, 1, "takes f[n] as zero, but |f[n]| = 1.000000e+00"},
      {"a staggered sine transform's first value",
       [](auto& t, auto& f) {
         f[0] = 1;
         return t.commit(f);
       },
       3, 1, "takes f[0] as zero, but |f[0]| = 1.000000e+00"},
  };
  // Each case gets a fresh transform and zero data, since a status left in ints[6] by one case
  // would stop the next.
  for (const auto& c : cases) {
    trig<double> t(n, c.type);
    // Both kinds of message go to the screen, so one capture serves the error cases and the two
    // warning cases.
    t.ints[1] = t.ints[2] = 1;
    guarded_array<double> f(n + 1, 0.0);
    testing::internal::CaptureStdout();
    const index status = c.run(t, f);
    const std::string screen = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_NE(screen.find(c.text), std::string::npos) << c.name << ":\n" << screen;
  }
}

TEST_F(in_scratch_directory, a_log_that_cannot_be_opened_loses_the_diagnostic_and_says_so) {
  // A directory that already has the log's name makes opening it as a file fail.
  std::filesystem::create_directory("QEL_Trig_Transforms_Log.txt");
  trig<double> t(8, 0);
  t.ints[2] = -1;
  guarded_array<double> f(9, 0.0);
  f[0] = 0.5;
  testing::internal::CaptureStdout();
  // The status is still that of the warning; losing its text does not change it.
  EXPECT_EQ(t.commit(f), 1);
  const std::string screen = testing::internal::GetCapturedStdout();
  EXPECT_NE(screen.find("The log file QEL_Trig_Transforms_Log.txt could not be opened for "
                        "appending.\nThe diagnostic is lost."),
            std::string::npos)
      << screen;
}

// The sets lie 39 numbers apart. The text numbered 461 counts elements from 0, as does 539; 422
// and 500 hold the same text counted from 1.
TEST(trig_messages, the_four_sets_share_their_texts_and_number_apart) {
  const std::string c = qel_serv_get_msg(461, 1, "5");
  EXPECT_EQ(c, "trig_int_params[6] = 5, where a successful commit leaves 0.");
  EXPECT_EQ(qel_serv_get_msg(461 + 78, 1, "5"), c);
  EXPECT_EQ(std::string(qel_serv_get_msg(461 - 39, 1, "5")),
            "trig_int_params(7) = 5, where a successful commit leaves 0.");
  EXPECT_EQ(std::string(qel_serv_get_msg(461 + 39, 1, "5")), qel_serv_get_msg(422, 1, "5"));
  EXPECT_EQ(std::string(qel_serv_get_msg(467 + 78, 1, 0.25)),
            "The tolerance trig_real_params[0] = 2.500000e-01 is negative.");
  // A place without an argument stays empty, and an unknown number says so.
  EXPECT_EQ(std::string(qel_serv_get_msg(487, 0)), "The Fourier transform failed: ");
  EXPECT_EQ(std::string(qel_serv_get_msg(999, 0)), "Message 999 has no text.");
}

// Without a descriptor the commit still succeeds, so the failure appears in the forward call,
// where the core's own text follows the prefix of message 487.
TEST(trig_messages, a_failed_transform_shows_the_cores_text) {
  trig<float> t(8, 1);
  guarded_array<float> f(9, 1.0f);
  t.ints[7] = 0;  // no descriptor
  ASSERT_EQ(t.commit(f), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(t.forward(f), -1000);
  const std::string screen = testing::internal::GetCapturedStdout();
  EXPECT_NE(screen.find("Error.\nThe Fourier transform failed: Fourier transform: "),
            std::string::npos)
      << screen;
}

}  // namespace
}  // namespace qel::test

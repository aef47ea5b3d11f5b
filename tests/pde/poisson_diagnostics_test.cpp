// The solvers' diagnostics: their texts, their sets, their classes and where they go.
#include "tests/pde/poisson_fixture.h"
#include "tests/pde/scratch_directory.h"

namespace qel::test {
namespace {

// Checks where the solvers' diagnostics go and what they say, by calling the exported printers
// directly and by running 2-D solvers into an error and a warning. In the int array, slot 1
// switches errors and slot 2 warnings: 1 sends the text to the screen, -1 to the log. Screen text
// is captured from stdout, while log text is read back by a relative name, so the tests depend on
// the scratch directory that the base class enters before each one.
class poisson_log : public scratch_directory {
 protected:
  static std::string log() { return text_of("QEL_Poisson_Library_Log.txt"); }
  template <class Print, class R>
  static std::string screen(Print print, index code, index* ints, R* reals) {
    testing::internal::CaptureStdout();
    print(&code, ints, reals, " ");
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(poisson_log, entries_show_their_slots_in_either_set) {
  index ints[128] = {};
  ints[1] = ints[2] = 1;
  // Slots 5 to 11 get 1 to 7, so a printed value tells which slot was read: the c set names slots
  // 5 to 9 for 1 to 5, the f set names the same slots 6 to 10.
  for (index s = 5; s <= 11; ++s) ints[s] = s - 4;
  ints[45] = 2, ints[65] = 3;
  double reals[8] = {0.1, 0, 0, 2.5};
  const std::string c = screen(qel_pdepl_avx512_kor_d_pl_print_diagnostics_c, 10, ints, reals);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(c.rfind(" Poisson library, diagnostic:\nError.\n", 0), 0u) << c;
  EXPECT_NE(c.find("int_params[5] to int_params[9] = 1, 2, 3, 4, 5"), std::string::npos) << c;
  const std::string f = screen(qel_pdepl_avx512_kor_d_pl_print_diagnostics_f, 10, ints, reals);
  EXPECT_NE(f.find("int_params(6) to int_params(10) = 1, 2, 3, 4, 5"), std::string::npos) << f;

  const std::string q = screen(qel_pdepl_avx512_kor_d_pl_print_diagnostics_c, 904, ints, reals);
  EXPECT_NE(q.find("Warning.\nThe Helmholtz coefficient q 2.500000e+00"), std::string::npos) << q;
  float single[8] = {0.1f};
  const std::string w = screen(qel_pdepl_avx512_kor_s_pl_print_diagnostics_c, 3, ints, single);
  EXPECT_NE(w.find("real_params[0] = 1.000000e-01 is not positive"), std::string::npos) << w;
  // Seven slots, in the single f set; and two slots far apart.
  const std::string seven = screen(qel_pdepl_avx512_kor_s_pl_print_diagnostics_f, 22, ints, single);
  EXPECT_NE(seven.find("int_params(6) to int_params(12) = 1, 2, 3, 4, 5, 6, 7 do not fit"),
            std::string::npos)
      << seven;
  const std::string pair = screen(qel_pdepl_avx512_kor_d_pl_print_diagnostics_c, 31, ints, reals);
  EXPECT_NE(pair.find("int_params[45] = 2, int_params[65] = 3."), std::string::npos) << pair;
  // The messages numbered from 1207 have f numbers of their own.
  ints[124] = 5;
  for (const index code : {36, 37}) {
    const std::string late =
        screen(qel_pdepl_avx512_kor_s_pl_print_diagnostics_f, code, ints, single);
    EXPECT_EQ(late.find("has no text"), std::string::npos) << late;
    EXPECT_NE(late.find(code == 36 ? "real_params(1) to real_params(4)"
                                   : "int_params(125) = 5, as passed to init"),
              std::string::npos)
        << late;
  }

  // Code 33 has no entry: an error by its number, printed with the default text.
  const std::string d = screen(qel_pdepl_avx512_kor_d_pl_print_diagnostics_c, 33, ints, reals);
  EXPECT_NE(d.find("Warning.\nThe routine raised a diagnostic that has no entry."),
            std::string::npos)
      << d;
}

TEST_F(poisson_log, each_class_follows_its_switch_and_the_log_appends) {
  index ints[128] = {};
  ints[1] = -1;
  ints[2] = 0;
  ints[23] = 1;
  double reals[8] = {};
  solver_2d<double> s(8, 0, "DDDD", 0);  // ny = 0: the commit reports code 1
  s.ints[1] = -1;
  EXPECT_EQ(s.commit(), -100);
  // The stage goes back to the start so that the second commit repeats its checks and reports
  // again; two copies in the log show that it is appended to.
  s.ints[0] = 0;
  EXPECT_EQ(s.commit(), -100);
  const std::string two = log();
  const auto first = two.find("The y interval count int_params[13] = 0 is too small.");
  // Must stop here on a miss: npos + 1 wraps to 0, and the next search would start from the
  // beginning.
  ASSERT_NE(first, std::string::npos) << two;
  EXPECT_NE(two.find("The y interval count", first + 1), std::string::npos) << two;

  // A warning with its switch off is not printed; code -1 counts as a warning.
  testing::internal::CaptureStdout();
  index minus = -1;
  // Errors still go to the log through slot 1, so the class of code -1 decides where its text
  // lands.
  ints[2] = 1;
  qel_pdepl_avx512_kor_d_pl_print_diagnostics_c(&minus, ints, reals, " ");
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Warning."), std::string::npos);
  EXPECT_EQ(log(), two);
}

TEST_F(poisson_log, a_log_that_cannot_be_opened_loses_the_diagnostic_and_says_so) {
  // A directory under the log's name makes opening it for appending fail whatever the user's
  // permissions.
  std::filesystem::create_directory("QEL_Poisson_Library_Log.txt");
  index ints[128] = {};
  ints[2] = -1;
  double reals[8] = {};
  const std::string shown = screen(qel_pdepl_avx512_kor_d_pl_print_diagnostics_f, 904, ints, reals);
  EXPECT_NE(shown.find("The log file QEL_Poisson_Library_Log.txt could not be opened for "
                       "appending.\nThe diagnostic is lost."),
            std::string::npos)
      << shown;
}

TEST_F(poisson_log, a_singular_solve_warns_through_its_switch) {
  // With N on all four sides and q = 0, adding a constant to a solution gives another, hence the
  // singular problem.
  const problem_2d p(8, 6, "NNNN", 1.2L, 0.7L, 0.0L, 9);
  solver_2d<float> s(8, 6, "NNNN", 0);
  s.ints[2] = -1;
  p.load(s);
  ASSERT_EQ(s.commit(), 0);
  EXPECT_EQ(s.solve(), 1);
  const std::string text = log();
  EXPECT_NE(text.find("Warning.\nThe Helmholtz coefficient q  makes the problem singular"),
            std::string::npos)
      << text;
  double sum = 0;
  for (float x : s.f) sum += x;
  // The solve picks the solution with zero mean; over 9 * 7 = 63 nodes the bound allows a mean of
  // about 1.6e-5.
  EXPECT_LT(std::fabs(sum), 1e-3);
}

}  // namespace
}  // namespace qel::test

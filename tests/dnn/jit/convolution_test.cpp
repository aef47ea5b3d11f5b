/*
 * Tests the generated convolution kernels in two ways: by calling their creator directly, which
 * reports a status for what it does not take, and through the general `convolution` creator, which
 * can fall back to other code. Results go through a check built for the problem and pass, and the
 * registrations tell whether generated code was really used. A table of shapes drives the main
 * test; the others cover thread teams, declined problems, refused memory, unaligned outputs and
 * the order of additions. Registrations are taken after each check, so that each count belongs to
 * one creation.
 */
#include "tests/dnn/jit/fixture.h"

namespace qel::test {
namespace {

using GeneratedConvolution = with_generated_code;

conv_problem in_pass(conv_problem problem, pass way) {
  problem.way = way;
  return problem;
}

// Goes straight to the generator, so a declined problem shows as a status instead of being solved
// by a fallback. The lambda holds a copy of the problem, so the creator may outlive its argument.
creator generated(const conv_problem& problem) {
  return [=](dnn_primitive** out) { return dnn::dnn_conv_jit_create_f32(out, problem); };
}

const window_axis one_row = conv_axis(1, 1), padded_rows = conv_axis(4, 3, 1, 1, 1);
const conv_problem usual{{}, 1, 3, 16, 16, conv_axis(14, 3, 1, 1, 1), conv_axis(14, 2, 1, 1, 0)};
const conv_problem pointwise{{}, 1, 2, 32, 48, conv_axis(7, 1), conv_axis(7, 1)};

struct shape {
  const char* name;
  conv_problem problem;
  // A pass whose letter is missing must be declined by the generator with QEL_DNN_UNSUPPORTED, so
  // dropping a letter changes the expectation and does not just skip the pass.
  const char* kernels = "fdw";  ///< The passes that get one: forward, data, weights.
};

// EveryPassOnEveryTeam takes entry 3, Groups, by its index, so a row added above it changes what
// that test runs. The names become test names and must be unique. `usual` and `pointwise` have to
// be defined before the table, which copies them.
const shape shapes[] = {
    {"OnePixel", {{}, 1, 2, 32, 32, conv_axis(1, 3, 1, 1, 1), padded_rows}},
    {"OnePixelFarInside", {{}, 1, 1, 16, 16, conv_axis(1, 5, 1, 2, 2), one_row}, "fw"},
    {"Transposable", usual},
    {"Groups", {{}, 2, 2, 32, 32, conv_axis(7, 3, 1, 2, 0), conv_axis(3, 2)}},
    {"TransposableGroups", {{}, 2, 1, 16, 16, conv_axis(19, 2, 1, 1, 1), conv_axis(14, 1)}},
    {"OneBlock", {{}, 1, 1, 16, 16, conv_axis(28, 3, 1, 1, 1), padded_rows}},
    {"BlockPaddedAtBothEnds", {{}, 1, 1, 16, 16, conv_axis(29, 5, 1, 2, 2), one_row}},
    {"TwoBlocks", {{}, 1, 1, 16, 32, conv_axis(56, 3, 1, 1, 1), conv_axis(2, 2)}},
    {"LoopOfBlocks", {{}, 1, 1, 16, 16, conv_axis(157, 3, 1, 1, 1), one_row}},
    {"SevenColumns", {{}, 1, 1, 16, 16, conv_axis(60, 7, 1, 3, 3), one_row}},
    {"FourteenColumns", {{}, 1, 1, 16, 16, conv_axis(33, 14, 1, 6, 7), one_row}},
    {"WideFilterShortRow", {{}, 1, 1, 16, 16, conv_axis(17, 15, 1, 1, 1), one_row}, "fd"},
    {"Strided", {{}, 1, 2, 16, 16, conv_axis(58, 3, 2, 1, 1), conv_axis(9, 5, 2, 2, 2)}, "fw"},
    {"DeepPadding", {{}, 1, 1, 16, 16, conv_axis(3, 1), conv_axis(2, 4, 1, 3, 3)}, "fd"},
    {"ThreeChannels", {{}, 1, 2, 3, 16, conv_axis(30, 7, 2, 3, 3), conv_axis(9, 7, 2, 3, 3)}, "fw"},
    {"ThreeChannelsUnitStride", {{}, 1, 1, 3, 32, conv_axis(31, 3, 1, 1, 1), padded_rows}, "fw"},
    {"StrideFour", {{}, 1, 1, 3, 16, conv_axis(227, 11, 4), conv_axis(7, 3, 4)}, "fw"},
    {"OneChannel", {{}, 1, 3, 1, 16, conv_axis(14, 1), padded_rows}, "fw"},
    {"PointwiseWithTail", pointwise},
    {"PointwiseManyChunks", {{}, 1, 2, 16, 16, conv_axis(28, 1), conv_axis(28, 1)}},
    {"PointwiseManyInputs", {{}, 1, 2, 512, 32, conv_axis(2, 1), conv_axis(2, 1)}},
    {"PointwiseManyOutputs", {{}, 1, 1, 16, 368, conv_axis(3, 1), one_row}},
    {"PointwisePrimeInputs", {{}, 1, 1, 368, 16, conv_axis(3, 1), one_row}},
    {"PointwiseOverBudget", {{}, 1, 1, 256, 16, conv_axis(25, 1), conv_axis(25, 1)}},
    {"PointwiseStrided", {{}, 1, 1, 16, 16, conv_axis(9, 1, 2), conv_axis(4, 1, 2)}, "fw"},
};

struct GeneratedShapes : with_generated_code, testing::WithParamInterface<shape> {};
INSTANTIATE_TEST_SUITE_P(, GeneratedShapes, testing::ValuesIn(shapes),
                         [](const auto& info) { return info.param.name; });

TEST_P(GeneratedShapes, EveryPass) {
  const auto& [name, problem, kernels] = GetParam();
  const std::tuple<pass, char, const char*> passes[] = {
      {pass::forward_bias, 'f', "qel_dnn_jit_conv_fwd"},
      {pass::backward_data, 'd', "qel_dnn_jit_conv_bwd_data"},
      {pass::backward_filter, 'w', "qel_dnn_jit_conv_bwd_weights"}};
  for (const auto& [way, letter, registered] : passes) {
    const conv_problem p = in_pass(problem, way);
    if (!std::strchr(kernels, letter)) {
      EXPECT_EQ(status_of(generated(p)), QEL_DNN_UNSUPPORTED) << letter;
      continue;
    }
    // One check serves all four settings, so each of them is held to the same expectation.
    const auto check = convolution_check(p);
    for (const int threads : {1, 5})
      for (const bool later : {false, true}) {
        SCOPED_TRACE(testing::Message() << threads << " threads, later processor " << later);
        const core::scoped_settings scope({.threads = threads, .later_processor = later});
        check(convolution(4, p));
        // A correct result alone could come from the fallback. One registration under the name of
        // this pass shows that a kernel was made.
        EXPECT_EQ(core::take_registrations(), (core::registrations{1, registered}));
      }
  }
}

TEST_F(GeneratedConvolution, EveryPassOnEveryTeam) {
  for (const conv_problem& problem : {shapes[3].problem, pointwise})
    for (const pass way : all_passes) {
      const auto check = convolution_check(in_pass(problem, way));
      // The team of nine runs with its second setting both on and off.
      for (const core::settings_type team : {core::settings_type{2, true}, {9, true}, {9, false}}) {
        const core::scoped_settings scope(team);
        check(generated(in_pass(problem, way)));
      }
    }
}

TEST_F(GeneratedConvolution, Declines) {
  const window_axis x = conv_axis(8, 3);
  // The rows are, in order: 8 inputs, 8 outputs, three inputs with two groups, an empty batch, a
  // padding as wide as the window, and a negative padding at either end. Compare DeepPadding
  // above, where a padding of 3 is taken because the window is 4.
  for (const conv_problem& problem : {conv_problem{{}, 1, 1, 8, 16, x, x},
                                      {{}, 1, 1, 16, 8, x, x},
                                      {{}, 2, 1, 3, 16, x, x},
                                      {{}, 1, 0, 16, 16, x, x},
                                      {{}, 1, 1, 16, 16, conv_axis(8, 3, 1, 3, 0), x},
                                      {{}, 1, 1, 16, 16, conv_axis(8, 3, 1, -1, 0), x},
                                      {{}, 1, 1, 16, 16, x, conv_axis(8, 3, 1, 0, -1)}})
    for (const pass way : {pass::forward, pass::backward_data, pass::backward_filter})
      EXPECT_EQ(status_of(generated(in_pass(problem, way))), QEL_DNN_UNSUPPORTED);
}

TEST_F(GeneratedConvolution, KernelsThatCannotBeEncodedFail) {
  const conv_problem too_long{pass::forward, 1, 1, 16, 16, conv_axis(139, 130), one_row};
  // One channel of the source is 24000 * 12000 = 288,000,000 floats, or 1,152,000,000 bytes, so
  // two channels already exceed a signed 32-bit offset.
  const conv_problem too_far{pass::forward, 1, 1, 3, 16, conv_axis(24000, 3), conv_axis(12000, 3)};
  // These problems are not declined as unsupported: the creator takes them on and then fails,
  // hence the other status.
  for (const conv_problem& problem : {too_long, too_far})
    EXPECT_EQ(status_of(generated(problem)), QEL_DNN_NO_MEMORY);
  // The general creator must still solve the problem, and the zero count shows that it did so
  // without a generated kernel. The last line checks that earlier failures do not stop a later
  // creation.
  check_convolution(too_long, convolution(4, too_long));
  EXPECT_EQ(core::take_registrations().count, 0);
  EXPECT_EQ(status_of(generated(usual)), QEL_DNN_SUCCESS);
}

TEST_F(GeneratedConvolution, RefusalsFallBackAndAnotherTeamIsRefused) {
  const core::scoped_settings three({.threads = 3, .later_processor = true});
  const conv_problem problem = in_pass(usual, pass::backward_filter);
  const auto check = convolution_check(problem);
  // A refused allocation may make creation itself fail, so the check is skipped for such a run.
  EXPECT_GE(refuse_each_allocation([&] { check_unless_refused(check, convolution(4, problem)); }),
            4);
  // A refusal of code memory must not be noticed at all: the full check runs each time, on the
  // fallback if need be.
  EXPECT_GE(refuse_each_code_service([&] { check(convolution(4, problem)); }), 5);

  session layer(generated(problem));
  // The layer was created under three threads. Executing it under two must return a status and not
  // run with the work divided for another team.
  const core::scoped_settings two({.threads = 2});
  EXPECT_EQ(layer.try_execute(), QEL_DNN_UNSUPPORTED);
}

TEST_F(GeneratedConvolution, AlignmentChangesNoBit) {
  // Each pass is paired with the resource it writes. The helper fills every other resource as
  // input and moves only this one, so a wrong pair would leave the real output unshifted.
  const std::pair<pass, int> outputs[] = {{pass::forward_bias, QEL_DNN_DST},
                                          {pass::backward_data, QEL_DNN_DIFF_SRC},
                                          {pass::backward_filter, QEL_DNN_DIFF_FILTER}};
  const core::scoped_settings one({.threads = 1});
  for (const auto& [way, output] : outputs) {
    session layer(generated(in_pass(pointwise, way)));
    check_unaligned_output(layer, output);
  }
}

// In each case 2^60, -2^60 and 1 add up to 1 only in that order.
TEST_F(GeneratedConvolution, OrderOfTheSums) {
  const core::scoped_settings three({.threads = 3});
  const auto repeated = [](const values& pattern, index each) {
    values all;
    for (const double x : pattern) all.insert(all.end(), each, x);
    return all;
  };
  values ends(2 * 16);
  // The bias of 1 has to be added after both large values. Added first, 1 + 2^60 rounds to 2^60 in
  // a float, and -2^60 then leaves 0.
  ends[30] = 0x1p60, ends[1] = -0x1p60;  // The last channel of a column, the first of the next.
  session forward(generated({pass::forward_bias, 1, 1, 16, 16, conv_axis(2, 2), one_row}));
  forward.put(QEL_DNN_SRC, ends)
      .put(QEL_DNN_FILTER, values(512, 1))
      .put(QEL_DNN_BIAS, values(16, 1));
  EXPECT_EQ(forward.execute().get(QEL_DNN_DST), values(16, 1));

  for (const pass way : {pass::backward_filter, pass::backward_bias}) {
    session gradient(generated({way, 1, 6, 1, 16, one_row, one_row}));
    // With a source of 1 each image contributes its own gradient. Split evenly among three
    // threads, the images give 2^60 + 1 = 2^60, then 1 - 2^60 = -2^60, then 0.5 + 0.5 = 1. Added
    // in thread order these make 1; from the last to the first, the 1 is lost and 0 remains.
    gradient.put(QEL_DNN_SRC, values(6, 1))
        .put(QEL_DNN_DIFF_DST, repeated({0x1p60, 1, 1, -0x1p60, 0.5, 0.5}, 16));
    EXPECT_EQ(gradient.execute().get(way == pass::backward_bias ? QEL_DNN_DIFF_BIAS
                                                                : QEL_DNN_DIFF_FILTER),
              values(16, 1));
  }
}

}  // namespace
}  // namespace qel::test

#include "tests/dnn/support/oracles.h"

namespace qel::test {
namespace {

QEL_DNN_SUITE(Convolution);

const conv_problem shapes[] = {
    {{}, 1, 5, 3, 5, conv_axis(19, 3, 1, 1, 1), conv_axis(4, 3, 1, 1, 1)},
    {{}, 2, 3, 2, 3, conv_axis(37, 3, 2, 2, 1), conv_axis(7, 2, 3, 0, 1)},
    {{}, 9, 1, 1, 2, conv_axis(20, 5, 3, 6, 0), conv_axis(3, 1, 2, 1, 1)},
    {{}, 1, 2, 4, 3, conv_axis(6, 1), conv_axis(5, 1)},
    {{}, 1, 2, 2, 2, conv_axis(9, 1, 2), conv_axis(1, 4, 1, 2, 2)},
    {{}, 2, 0, 2, 2, conv_axis(4, 3), conv_axis(4, 3)},
};

creator reference(index bytes, const conv_problem& problem) {
  return [=](dnn_primitive** out) {
    return bytes == 4 ? dnn::dnn_conv_ref_create<float>(out, problem)
                      : dnn::dnn_conv_ref_create<double>(out, problem);
  };
}

conv_problem in_pass(conv_problem problem, pass way) {
  problem.way = way;
  return problem;
}

TEST_P(Convolution, EveryPassOnEveryTeam) {
  for (const core::settings_type team :
       {core::settings_type{1, true}, {3, true}, {8, true}, {3, false}})
    for (const conv_problem& shape : shapes)
      for (const pass way : all_passes) {
        SCOPED_TRACE(testing::Message()
                     << "shape " << &shape - shapes << ", threads " << team.threads);
        const core::scoped_settings scope(team);
        const conv_problem problem = in_pass(shape, way);
        check_convolution(problem, convolution(bytes, problem));
        if (!team.share_work) check_convolution(problem, reference(bytes, problem));
      }
  EXPECT_EQ(core::live_blocks(), 0);
}

TEST_P(Convolution, OnlyTheProductsCrop) {
  for (const pass way : {pass::forward, pass::backward_data, pass::backward_filter}) {
    const conv_problem problem{
        way, 1, 2, 2, 2, conv_axis(12, 3, 2, -2, -1), conv_axis(6, 2, 1, -1, 1)};
    check_convolution(problem, convolution(bytes, problem));
    EXPECT_EQ(session(reference(bytes, problem)).try_execute(), QEL_DNN_BAD_ARGUMENT);
  }
}

TEST_P(Convolution, OverlappingWindowsAddUpByRisingOutput) {
  const conv_problem problem{pass::backward_data, 1, 1, 1, 1, conv_axis(5, 3), conv_axis(1, 1)};
  session layer(convolution(bytes, problem));
  layer.put(QEL_DNN_FILTER, {1, 1, 1}).put(QEL_DNN_DIFF_DST, {0x1p60, -0x1p60, 1});
  EXPECT_EQ(layer.execute().get(QEL_DNN_DIFF_SRC)[2], 1);
}

TEST_P(Convolution, PartialFiltersAddUpInTheOrderOfTheThreads) {
  const core::scoped_settings three({.threads = 3});
  session layer(
      convolution(bytes, {pass::backward_filter, 1, 3, 1, 1, conv_axis(1, 1), conv_axis(1, 1)}));
  layer.put(QEL_DNN_SRC, {1, 1, 1}).put(QEL_DNN_DIFF_DST, {0x1p60, -0x1p60, 1});
  EXPECT_EQ(layer.execute().get(QEL_DNN_DIFF_FILTER), values{1});
}

TEST_P(Convolution, RefusedScratchFallsBackAndAnotherTeamIsRefused) {
  const core::scoped_settings three({.threads = 3});
  const conv_problem problem = in_pass(shapes[1], pass::backward_filter);
  EXPECT_GE(refuse_each_allocation([&] {
              check_unless_refused(convolution_check(problem), convolution(bytes, problem));
            }),
            3);
  core::refuse_allocations(1, 100);
  EXPECT_EQ(status_of(convolution(bytes, problem)), QEL_DNN_NO_MEMORY);
  core::allow_allocations();

  session layer(convolution(bytes, problem));
  const core::scoped_settings four({.threads = 4});
  EXPECT_EQ(layer.try_execute(), QEL_DNN_UNSUPPORTED);
}

TEST_P(Convolution, CreateChecksTheGeometry) {
  struct row {
    dnn::status expected;
    std::uint64_t in, kernel, stride, out;
    std::int32_t begin = 0, border = 0, algorithm = 1;
    std::uint64_t groups = 2, ndims = 4;
  };
  const row rows[] = {{0, 227, 11, 4, 55},          {0, 6, 3, 2, 3},
                      {0, 8, 3, 1, 8, -1},          {0, 8, 3, 1, 7, -1, 256},
                      {-127, 6, 3, 1, 3},           {-127, 4, 1, 1, 7},
                      {-1, 8, 3, 1, 8, -1, 256},    {-1, 3, 3, 0, 1},
                      {-127, 3, 3, 1, 1, 0, 1},     {-127, 3, 3, 1, 1, 0, 0, 2},
                      {-1, 3, 3, 1, 1, 0, 0, 1, 0}, {-1, 3, 3, 1, 1, 0, 0, 1, 1},
                      {-1, 3, 3, 1, 1, 0, 0, 1, 4}, {-4, 3, 3, 1, 1, 0, 0, 1, 2, 5}};
  for (const row& r : rows) {
    const size_list src{r.in, 1, 4, 1}, dst{r.out, 1, 6, 1}, filter{r.kernel, 1, 2, 3, 2},
        strides{r.stride, 1};
    const std::int32_t offsets[4] = {r.begin};
    const creator create = [&](dnn_primitive** out) {
      return QEL_DNN(bytes, GroupsConvolutionCreateForward, out, nullptr, r.algorithm, r.groups,
                     r.ndims, src.data(), dst.data(), filter.data(), strides.data(), offsets,
                     r.border);
    };
    EXPECT_EQ(status_of(create), r.expected) << &r - rows;
    EXPECT_NE(create(nullptr), 0);
  }
}

// A stride that steps past the input leaves one window, or windows past the input's end: the
// passes compute what the same windows with a short stride give, whatever the stride's size.
TEST_P(Convolution, StridesPastTheInput) {
  constexpr index past_32_bits = (index(1) << 32) + 1, longest = INT64_MAX;
  const struct {
    window_axis x, y;  ///< With a short stride that gives the same windows.
    index x_stride, y_stride;
  } cases[] = {{conv_axis(4, 2, 3), conv_axis(4, 2, 1), longest, 1},
               {conv_axis(5, 5, 1), conv_axis(3, 2, 3, 1, 0), index(1) << 62, past_32_bits},
               {conv_axis(4, 1, 5), conv_axis(1, 1, 2), INT32_MAX, longest}};
  for (const auto& c : cases)
    for (const pass way : all_passes) {
      SCOPED_TRACE(testing::Message() << "case " << &c - cases);
      const conv_problem meant{way, 1, 2, 2, 3, c.x, c.y};
      conv_problem given = meant;
      given.x.stride = c.x_stride, given.y.stride = c.y_stride;
      check_convolution(meant, convolution(bytes, given));
    }
}

// Planes without pixels give a bias gradient of zeros at once, however many there are.
TEST_P(Convolution, EmptyPlanesGiveZeroBiasGradients) {
  constexpr std::uint64_t many = std::uint64_t(1) << 20;
  const struct {
    size_list dst;
    bool inner_product;
  } cases[] = {{{0, 1, many, many}, false}, {{7, 0, many, many}, false}, {{0, many * many}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << &c - cases);
    const auto& [dst, inner_product] = c;
    session layer([&, &dst = dst, inner_product = inner_product](dnn_primitive** out) {
      return inner_product
                 ? QEL_DNN(bytes, InnerProductCreateBackwardBias, out, nullptr, 2, dst.data())
                 : QEL_DNN(bytes, ConvolutionCreateBackwardBias, out, nullptr, 1, 4, dst.data());
    });
    const values bias = layer.execute().get(QEL_DNN_DIFF_BIAS);
    EXPECT_EQ(std::ssize(bias), inner_product ? 0 : index(many));
    EXPECT_TRUE(std::ranges::all_of(bias, [](double b) { return b == 0; }));
  }
  // The work of many channels is planned in a few steps; their buffers would not fit here.
  const size_list many_channels{1, 1, std::uint64_t(1) << 42, 1};
  EXPECT_EQ(status_of([&](dnn_primitive** out) {
              return QEL_DNN(bytes, ConvolutionCreateBackwardBias, out, nullptr, 1, 4,
                             many_channels.data());
            }),
            QEL_DNN_SUCCESS);
}

// A pass that writes no element, or reads a tensor without one, takes only the writes of its
// results, however many groups, images or channels it has. Each case was once a walk over all of
// them that did not end: 2^33 empty items of the repeated product, or 2^40 input channels for a
// pixel of no width.
TEST_P(Convolution, SumsWithoutTermsEndAtOnce) {
  constexpr index many = index(1) << 40, groups = index(1) << 32;
  const conv_problem cases[] = {
      // Nothing but empty tensors, with a stride past 32 bits.
      {{}, groups, 2, 5, 0, conv_axis(1, 0, 2, 1), conv_axis(0, 1, 3037000500, 1)},
      // Many channels of a source and a filter without pixels, and a destination of a few.
      {{}, 1, 1, many, 2, conv_axis(0, 0), conv_axis(1, 1)},
      // A crop, which only the products take, makes no difference to sums without terms.
      {{}, 1, 3, 0, 2, conv_axis(4, 2, 1, -1), conv_axis(2, 1)},
      // A source of padding alone, under a filter and a destination that have elements.
      {{}, 1, 4, 3, 2, conv_axis(0, 1, 1, 1), conv_axis(2, 2, 2, 0, 2)},
  };
  for (const conv_problem& shape : cases)
    for (const pass way : all_passes) {
      SCOPED_TRACE(testing::Message() << "case " << &shape - cases);
      const conv_problem problem = in_pass(shape, way);
      check_convolution(problem, convolution(bytes, problem));
    }
}

// Each tensor's bytes must be an index, or its memory size wraps round and Execute writes past the
// buffer sized from it. The bias of an empty destination, and the tensors of an inner product,
// which were not checked, may have elements enough for that. Every row is refused with 2^63 bytes
// in one tensor, and takes 2^60 with the memory size of each layout that it hands out as its
// elements.
TEST_P(Convolution, BytesPastAnIndexAreRefused) {
  using sized_create = dnn::status (*)(dnn_primitive**, index bytes, std::uint64_t count);
  const struct {
    const char* name;
    sized_create create;
  } rows[] = {
      {"bias gradient of an empty destination",
       [](dnn_primitive** out, index bytes, std::uint64_t count) {
         const std::uint64_t dst[] = {0, 1, count, 1};
         return QEL_DNN(bytes, ConvolutionCreateBackwardBias, out, nullptr, 1, 4, dst);
       }},
      {"the same in groups",
       [](dnn_primitive** out, index bytes, std::uint64_t count) {
         const std::uint64_t dst[] = {1, 0, count, 3};
         return QEL_DNN(bytes, GroupsConvolutionCreateBackwardBias, out, nullptr, 1, 4, 4, dst);
       }},
      {"inner product with a bias, without images",
       [](dnn_primitive** out, index bytes, std::uint64_t count) {
         const std::uint64_t src[] = {1, 0};
         return QEL_DNN(bytes, InnerProductCreateForwardBias, out, nullptr, 2, src, count);
       }},
      {"inner product's bias gradient",
       [](dnn_primitive** out, index bytes, std::uint64_t count) {
         const std::uint64_t dst[] = {count, 0};
         return QEL_DNN(bytes, InnerProductCreateBackwardBias, out, nullptr, 2, dst);
       }},
      {"inner product of many inputs",
       [](dnn_primitive** out, index bytes, std::uint64_t count) {
         const std::uint64_t src[] = {count / 2, 2, 1};
         return QEL_DNN(bytes, InnerProductCreateBackwardData, out, nullptr, 3, src, 1);
       }},
  };
  const std::uint64_t past = (std::uint64_t(1) << 63) / std::uint64_t(bytes);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    dnn_primitive* p = nullptr;
    EXPECT_EQ(row.create(&p, bytes, past), QEL_DNN_BAD_ARGUMENT);
    EXPECT_EQ(p, nullptr);
    ASSERT_EQ(row.create(&p, bytes, past / 8), QEL_DNN_SUCCESS);
    for (std::uint32_t type = 0; type < QEL_DNN_RESOURCE_COUNT; ++type) {
      dnn_layout* layout = nullptr;
      if (QEL_DNN(bytes, LayoutCreateFromPrimitive, &layout, p, type) != QEL_DNN_SUCCESS) continue;
      unsigned __int128 elements = 1;
      for (index d = 0; d < layout->ndims(); ++d) elements *= std::uint64_t(layout->sizes[d]);
      EXPECT_EQ(QEL_DNN(bytes, LayoutGetMemorySize, layout), elements * std::uint64_t(bytes))
          << "resource " << type;
      EXPECT_EQ(QEL_DNN(bytes, LayoutDelete, layout), QEL_DNN_SUCCESS);
    }
    EXPECT_EQ(QEL_DNN(bytes, Delete, p), QEL_DNN_SUCCESS);
  }
  EXPECT_EQ(core::live_blocks(), 0);
}

QEL_DNN_SUITE(InnerProduct);

// It is the convolution whose filter covers the whole image.
TEST_P(InnerProduct, EveryPass) {
  const core::scoped_settings team({.threads = 3});
  for (const std::uint64_t batch : {0, 5}) {
    const size_list src{3, 2, 4, batch}, dst{37, batch};
    for (const pass way : all_passes)
      check_convolution(
          {way, 1, index(batch), 4, 37, conv_axis(3, 3), conv_axis(2, 2)},
          [&](dnn_primitive** out) {
            switch (way) {
              case pass::forward:
                return QEL_DNN(bytes, InnerProductCreateForward, out, nullptr, 4, src.data(), 37);
              case pass::forward_bias:
                return QEL_DNN(bytes, InnerProductCreateForwardBias, out, nullptr, 4, src.data(),
                               37);
              case pass::backward_data:
                return QEL_DNN(bytes, InnerProductCreateBackwardData, out, nullptr, 4, src.data(),
                               37);
              case pass::backward_filter:
                return QEL_DNN(bytes, InnerProductCreateBackwardFilter, out, nullptr, 4, src.data(),
                               37);
              default:
                return QEL_DNN(bytes, InnerProductCreateBackwardBias, out, nullptr, 2, dst.data());
            }
          });
    dnn_primitive* out = nullptr;
    EXPECT_EQ(QEL_DNN(bytes, InnerProductCreateForward, &out, nullptr, 1, nullptr, 1), -4);
    EXPECT_EQ(QEL_DNN(bytes, InnerProductCreateBackwardBias, &out, nullptr, 3, src.data()), -4);
    EXPECT_EQ(QEL_DNN(bytes, InnerProductCreateForward, &out, nullptr, 4, src.data(), 0), -1);
    EXPECT_EQ(QEL_DNN(bytes, InnerProductCreateForward, nullptr, nullptr, 4, src.data(), 1), -1);
  }
}

}  // namespace
}  // namespace qel::test

#include "tests/dnn/support/session.h"
#include "tests/support/child_process.h"

namespace qel::test {
namespace {

QEL_DNN_SUITE(Pooling);

struct geometry {
  size_list window, strides;
  std::vector<std::int32_t> offsets;  ///< With or without the end offsets.
};

creator pooling(const dnn_layout& src, const geometry& g, int algorithm, bool backward = false) {
  return [=](dnn_primitive** out) {
    const int border = g.offsets.size() > g.window.size() ? QEL_DNN_BORDER_EXPLICIT : 0;
    return backward ? QEL_DNN(src.element_size, PoolingCreateBackward, out, nullptr, algorithm,
                              &src, g.window.data(), g.strides.data(), g.offsets.data(), border)
                    : QEL_DNN(src.element_size, PoolingCreateForward, out, nullptr, algorithm, &src,
                              g.window.data(), g.strides.data(), g.offsets.data(), border);
  };
}

/// The source elements in the window of an output, in rising order.
std::vector<index> cells_of(index output, const extents& in, const extents& out,
                            const geometry& g) {
  std::vector<index> cells{0};
  index step = 1;
  for (index d = 0; d < std::ssize(g.window); output /= out[d], step *= in[d++]) {
    const index origin = output % out[d] * index(g.strides[d]) + g.offsets[d];
    const std::vector<index> lower = std::exchange(cells, {});
    for (index p = max<index>(origin, 0); p < min(origin + index(g.window[d]), in[d]); ++p)
      for (const index cell : lower) cells.push_back(cell + p * step);
  }
  for (index& cell : cells) cell += output * step;
  return cells;
}

/// The data has many ties. `in` and `out` are the spatial sizes. The primitive is made with the
/// geometry `given`, whose windows are those of `g`.
void check(const dnn_layout& src, const extents& in, const extents& out, const geometry& g,
           const geometry& given, double tolerance,
           std::initializer_list<int> algorithms = {QEL_DNN_POOLING_MAX, QEL_DNN_POOLING_MIN,
                                                    QEL_DNN_POOLING_MEAN_INSIDE,
                                                    QEL_DNN_POOLING_MEAN_WINDOW}) {
  const values x = random_integers(element_count(src));
  const values dy = random_integers(std::ssize(x) / in.volume() * out.volume(), 2);
  for (const int algorithm : algorithms) {
    SCOPED_TRACE(testing::Message() << "algorithm " << algorithm << ", window " << g.window[0]
                                    << ", stride " << g.strides[0]);
    values y(dy.size()), dx(x.size());
    for (index o = 0; o < std::ssize(y); ++o) {
      std::vector<index> cells = cells_of(o, in, out, g);
      const auto value = [&](index cell) {
        return algorithm == QEL_DNN_POOLING_MAX ? -x[cell] : x[cell];
      };
      if (algorithm <= QEL_DNN_POOLING_MIN && !cells.empty())
        cells = {*std::ranges::min_element(cells, {}, value)};
      const double divisor = algorithm == QEL_DNN_POOLING_MEAN_WINDOW
                                 ? extents(in.count, g.window.data()).volume()
                                 : std::ssize(cells);
      for (const index cell : cells) y[o] += x[cell] / divisor, dx[cell] += dy[o] / divisor;
    }
    session forward(pooling(src, given, algorithm)), backward(pooling(src, given, algorithm, true));
    EXPECT_TRUE(within(forward.put(QEL_DNN_SRC, x).execute().get(QEL_DNN_DST), y, tolerance));
    backward.put(QEL_DNN_DIFF_DST, dy).take(QEL_DNN_WORKSPACE, forward);
    EXPECT_TRUE(within(backward.execute().get(QEL_DNN_DIFF_SRC), dx, tolerance));
  }
}

void check(const dnn_layout& src, const extents& in, const extents& out, const geometry& g,
           double tolerance) {
  check(src, in, out, g, g, tolerance);
}

TEST_P(Pooling, FourDimensionsInEveryLayout) {
  const core::scoped_settings team({.threads = 3});
  const struct {
    extents in, out;
    geometry g;
  } cases[] = {{{3, 2}, {3, 2}, {{1, 1}, {1, 1}, {0, 0}}},
               {{36, 4}, {18, 2}, {{2, 2}, {2, 2}, {0, 0}}},
               {{7, 5}, {3, 2}, {{3, 3}, {2, 2}, {0, 0}}},
               // Whole vectors of outputs whose last windows end at the end of the row.
               {{33, 3}, {16, 1}, {{3, 3}, {2, 2}, {0, 0}}},
               // Two vectors side by side, the second over all but one output of the first.
               {{35, 3}, {17, 1}, {{3, 3}, {2, 2}, {0, 0}}},
               // The same, and a last window cut short by the end of the row.
               {{36, 3}, {18, 1}, {{3, 3}, {2, 2}, {0, 0}}},
               // Rows of outputs in pairs that share a row of the source, and one left over.
               {{36, 7}, {18, 3}, {{3, 3}, {2, 2}, {0, 0}}},
               // Pairs between rows whose windows reach into the padding.
               {{35, 8}, {17, 5}, {{3, 3}, {2, 2}, {0, -1}}},
               {{6, 3}, {2, 1}, {{3, 3}, {3, 3}, {0, 0}}},
               {{5, 5}, {3, 3}, {{2, 2}, {2, 2}, {0, 0}}},
               {{20, 3}, {20, 3}, {{3, 3}, {1, 1}, {-1, -1}}},
               {{11, 9}, {3, 2}, {{2, 1}, {3, 4}, {1, 2, 1, 0}}}};
  for (const auto& [in, out, g] : cases) {
    const extents sizes{in[0], in[1], 2, 2};
    check(plain_layout(bytes, sizes), in, out, g, tolerance);
    check(strided_layout(bytes, sizes, {2, 80, 1, 800}), in, out, g, tolerance);
    if (bytes == 4) check(padded_layout(bytes, {in[0], in[1], 32, 2}), in, out, g, tolerance);
  }
}

TEST_P(Pooling, OtherDimensionCounts) {
  check(plain_layout(bytes, {9, 3, 2}), {9}, {5}, {{3}, {2}, {-1}}, tolerance);
  // The third dimension keeps its size, so that its last windows lie past the input.
  check(plain_layout(bytes, {4, 4, 4, 2, 1}), {4, 4, 4}, {2, 2, 4},
        {{2, 2, 3}, {2, 2, 2}, {0, 0, -1}}, tolerance);
}

// A stride that steps past the input leaves one window, or windows past the input's end, in any
// spatial dimension: they pool what the same windows with a short stride give.
TEST_P(Pooling, StridesPastTheInput) {
  constexpr std::uint64_t longest = INT64_MAX, past_32_bits = (std::uint64_t(1) << 32) + 1;
  const struct {
    extents sizes, in, out;
    geometry g;
    size_list given_strides;
  } cases[] = {
      {{4, 4, 2, 1}, {4, 4}, {1, 3}, {{2, 2}, {3, 1}, {0, 0, 0, 0}}, {longest, 1}},
      {{3, 2, 1, 2}, {3, 2}, {2, 1}, {{2, 2}, {1, 1}, {0, 0}}, {1, longest}},
      {{5, 3, 1, 1}, {5, 3}, {1, 1}, {{3, 3}, {9, 2}, {-1, 0, -1, 0}}, {past_32_bits, longest}},
      {{2, 2, 3, 1, 1}, {2, 2, 3}, {1, 1, 3}, {{2, 2, 2}, {1, 1, 4}, {0, 0, 0}}, {1, 1, longest}},
      {{2, 2, 3, 2, 1},
       {2, 2, 3},
       {1, 1, 3},
       {{2, 2, 2}, {1, 1, 5}, {0, 0, -1}},
       {1, 1, past_32_bits}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << &c - cases);
    geometry given = c.g;
    given.strides = c.given_strides;
    check(plain_layout(bytes, c.sizes), c.in, c.out, c.g, given, tolerance);
  }
  // A window past what an index holds, or windows whose places do not fit one, in a third
  // spatial dimension.
  const dnn_layout deep = plain_layout(bytes, {1, 1, index(1) << 32, 1, 1});
  for (const geometry& g : {geometry{{1, 1, std::uint64_t(1) << 63}, {1, 1, 1}, {0, 0, 0}},
                            {{1, 1, 1}, {1, 1, past_32_bits}, {0, 0, 0}}})
    EXPECT_EQ(status_of(pooling(deep, g, QEL_DNN_POOLING_MAX)), QEL_DNN_BAD_ARGUMENT);
}

// The pass forms the coordinates of every tap, the one past the last window's end included, and
// the divisor of a mean over whole windows: where one of them is past an index the create refuses.
TEST_P(Pooling, WindowsWhosePassWouldOverflow) {
  constexpr std::uint64_t longest = INT64_MAX, quarter = std::uint64_t(1) << 62;
  const struct {
    extents sizes;
    int algorithm;
    geometry g;
  } refused[] = {
      // 2 x 4 x 2^62 cells.
      {{4, 4, 3, 1, 1}, QEL_DNN_POOLING_MEAN_WINDOW, {{2, 4, quarter}, {1, 1, 1}, {0, 0, 0}}},
      {{4, 4, 3, 1, 1}, QEL_DNN_POOLING_MEAN_WINDOW, {{3, 4, quarter / 2}, {1, 1, 1}, {0, 0, 0}}},
      // The last tap of a window, before the leading padding is taken off.
      {{4, 4, 4, 1, 1}, QEL_DNN_POOLING_MAX, {{2, 4, longest}, {1, 1, 1}, {0, 0, -3}}},
      {{4, 4, 4, 1, 1}, QEL_DNN_POOLING_MIN, {{2, 4, longest}, {1, 1, 1}, {0, 0, -3, 0, 0, 0}}},
      {{4, 4, 4, 1, 1}, QEL_DNN_POOLING_MEAN_INSIDE, {{2, 4, longest - 3}, {1, 1, 1}, {0, 0, -3}}},
  };
  for (const auto& [sizes, algorithm, g] : refused) {
    SCOPED_TRACE(testing::Message() << "algorithm " << algorithm << ", window " << g.window[2]);
    for (const bool backward : {false, true})
      EXPECT_EQ(status_of(pooling(plain_layout(bytes, sizes), g, algorithm, backward)),
                QEL_DNN_BAD_ARGUMENT);
  }
  // Just inside: a divisor of 2^62, and taps that end at the largest index.
  check(plain_layout(bytes, {1, 1, 3, 1, 1}), {1, 1, 3}, {1, 1, 3},
        {{1, 1, quarter}, {1, 1, 1}, {0, 0, 0}}, tolerance);
  const geometry far{{2, 4, longest - 10}, {1, 1, 1}, {0, 0, -3}};
  check(plain_layout(bytes, {4, 4, 4, 1, 1}), {4, 4, 4}, {3, 1, 4}, far, far, tolerance,
        {QEL_DNN_POOLING_MAX, QEL_DNN_POOLING_MIN, QEL_DNN_POOLING_MEAN_INSIDE});
}

#ifndef _WIN32
// A pass over an empty source ends at once, however many planes of channels and images it has:
// the gradient once zeroed each of 2^40 planes without a cell in turn, and the forward pass counted
// planes past an index. The strides of an empty dimension may be any, and the create once
// multiplied one by the cells that a window spans there less one, -1. The child of a fork runs
// each pass, so that a walk over the planes fails the test.
TEST_P(Pooling, EmptySourcesEndAtOnce) {
  constexpr index many = index(1) << 20, lowest = std::numeric_limits<index>::min();
  const struct {
    const char* name;
    dnn_layout src;
    geometry g;
  } rows[] = {
      {"an empty third dimension",
       plain_layout(bytes, {1, 1, 0, many, many}),
       {{1, 1, 1}, {1, 1, 1}, {0, 0, 0}}},
      {"an empty fourth dimension",
       plain_layout(bytes, {3, 2, 1, 0, many, many}),
       {{2, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}}},
      {"planes past an index",
       plain_layout(bytes, {1, 1, 0, index(1) << 62, 5}),
       {{1, 1, 1}, {1, 1, 1}, {0, 0, 0}}},
      {"an empty dimension of the lowest stride",
       strided_layout(bytes, {2, 1, 0, 3, 1}, {1, 2, lowest, 2, 6}),
       {{2, 1, 2}, {1, 1, 1}, {0, 0, 0}}},
  };
  for (const auto& [name, src, g] : rows)
    for (const int algorithm : {QEL_DNN_POOLING_MAX, QEL_DNN_POOLING_MEAN_WINDOW})
      for (const bool backward : {false, true}) {
        SCOPED_TRACE(testing::Message() << name << ", algorithm " << algorithm
                                        << (backward ? ", backward" : ", forward"));
        const creator create = pooling(src, g, algorithm, backward);
        EXPECT_TRUE(exits_with_zero_in_child(
            [&] {
              session layer(create);
              return layer.try_execute() == QEL_DNN_SUCCESS ? 0 : 1;
            },
            20));
      }
}
#endif

TEST_P(Pooling, NansAndEmptyWindows) {
  constexpr double nan = poison<double>, lowest = std::numeric_limits<float>::lowest();
  const geometry pairs{{2, 1}, {2, 1}, {-2, 0, 0, 0}};
  const values x{7, 8, nan, 1, 1, nan};
  session plain(pooling(plain_layout(bytes, {6, 1, 1, 1}), pairs, QEL_DNN_POOLING_MAX));
  EXPECT_TRUE(
      same_bits(plain.put(QEL_DNN_SRC, x).execute().get(QEL_DNN_DST), values{7, 8, nan, 1}));
  if (bytes != 4) return;

  const dnn_layout layout = padded_layout(bytes, {6, 1, 16, 2});
  values rows;
  while (std::ssize(rows) < element_count(layout)) rows.insert(rows.end(), x.begin(), x.end());
  for (const auto& [algorithm, y, dx] :
       {std::tuple{QEL_DNN_POOLING_MAX, values{lowest, 8, 1, nan}, values{0, 1, 0, 1, 0, 1}},
        {QEL_DNN_POOLING_MIN, {-lowest, 7, 1, 1}, {1, 0, 0, 1, 1, 0}}}) {
    session forward(pooling(layout, pairs, algorithm)),
        backward(pooling(layout, pairs, algorithm, true));
    const values out = forward.put(QEL_DNN_SRC, rows).execute().get(QEL_DNN_DST);
    EXPECT_TRUE(same_bits(values(out.begin(), out.begin() + 4), y));
    backward.put(QEL_DNN_DIFF_DST, values(128, 1)).take(QEL_DNN_WORKSPACE, forward);
    const values back = backward.execute().get(QEL_DNN_DIFF_SRC);
    EXPECT_TRUE(same_bits(values(back.begin(), back.begin() + 6), dx));
  }
}

// Only windows that tile the source unpadded add their quarters in one rounding, or copy a 1 x 1
// source; all others round each scaled cell before adding it. The rows are columns of pixels.
TEST_P(Pooling, BlockedMeansRoundLikeTheirPath) {
  if (bytes != 4) GTEST_SKIP() << "blocked pooling takes floats only";
  constexpr double dm = std::numeric_limits<float>::denorm_min();
  const struct {
    std::vector<values> rows;
    index side, stride;
    double mean, overlap;  ///< The first output, and the second diff source of a row of two.
  } cases[] = {{{{4 * dm, 2 * dm, 0}, {0, 0, 0}}, 2, 1, dm, dm},
               {{{4 * dm, 2 * dm, 0}, {0, 0, 0}}, 2, 2, dm, dm},
               {{{4 * dm, 2 * dm}, {0, 0}}, 2, 2, 2 * dm, dm},
               {{{-0.0, -0.0, -0.0}}, 1, 2, 0, 0},
               {{{-0.0, -0.0, -0.0}}, 1, 1, -0.0, 0}};
  for (const auto& [rows, side, stride, mean, overlap] : cases) {
    SCOPED_TRACE(testing::Message()
                 << rows[0].size() << " columns, window " << side << ", stride " << stride);
    const index width = std::ssize(rows[0]), height = std::ssize(rows);
    const dnn_layout layout = padded_layout(bytes, {width, height, 16, 1});
    // The values go in logical order, one plane of each of the 16 channels.
    values x;
    for (index c = 0; c < 16; ++c)
      for (const values& row : rows) x.insert(x.end(), row.begin(), row.end());
    const geometry g{{size_t(side), size_t(side)}, {size_t(stride), size_t(stride)}, {0, 0}};
    for (const int algorithm : {QEL_DNN_POOLING_MEAN_INSIDE, QEL_DNN_POOLING_MEAN_WINDOW}) {
      SCOPED_TRACE(testing::Message() << "algorithm " << algorithm);
      session forward(pooling(layout, g, algorithm)), backward(pooling(layout, g, algorithm, true));
      const values y = forward.put(QEL_DNN_SRC, x).execute().get(QEL_DNN_DST);
      const index outputs = std::ssize(y) / 16;
      // Outputs 0 and 1 both reach the second cell when the windows overlap.
      values dy;
      for (index c = 0; c < 16; ++c)
        dy.insert(dy.end(), rows[0].begin(), rows[0].begin() + outputs);
      const values dx = backward.put(QEL_DNN_DIFF_DST, dy).execute().get(QEL_DNN_DIFF_SRC);
      for (const index c : {0, 15}) {
        EXPECT_TRUE(same_bits(values{y[c * outputs]}, values{mean})) << "channel " << c;
        EXPECT_TRUE(same_bits(values{dx[c * width * height + 1]}, values{overlap}))
            << "channel " << c;
      }
    }
  }
}

TEST_P(Pooling, Refusals) {
  const dnn_layout plain = plain_layout(bytes, {5, 5, 1, 1});
  const geometry usual{{2, 2}, {2, 2}, {0, 0}};
  for (const geometry& g : {geometry{{6, 1}, {1, 1}, {0, 0}},
                            {{2, 2}, {0, 1}, {0, 0}},
                            {{2, 2}, {2, 2}, {-10, 0, 12, 0}},
                            {{2, 2}, {2, 2}, {5, 0, -2, 0}}})
    EXPECT_EQ(status_of(pooling(plain, g, QEL_DNN_POOLING_MAX)), QEL_DNN_BAD_ARGUMENT);
  EXPECT_EQ(status_of(pooling(plain, usual, 7)), QEL_DNN_BAD_ARGUMENT);
  for (const dnn_layout& layout :
       {padded_layout(8, {4, 4, 16, 1}), padded_layout(4, {4, 4, 16, 1}, {1, 1, 1}),
        padded_layout(4, {1 << 14, 1 << 13, 16, 1})})
    EXPECT_EQ(status_of(pooling(layout, usual, QEL_DNN_POOLING_MAX)), QEL_DNN_UNSUPPORTED);

  double data[25] = {};
  void* pointers[9] = {data, data};
  const session mean(pooling(plain, usual, QEL_DNN_POOLING_MEAN_INSIDE));
  EXPECT_EQ(QEL_DNN(bytes, Execute, mean.primitive(), pointers), QEL_DNN_BAD_ARGUMENT)
      << "no workspace";
}

}  // namespace
}  // namespace qel::test

/*
 * Checks the ReLU, weighted sum and scale primitives bit by bit against results worked out in
 * plain loops, for either element size. Each test makes a layout, creates a primitive in a
 * session, feeds it and compares what execution wrote. Raw comparisons also take in the places
 * between elements, which must keep their sentinel. The expected values depend on the layout,
 * because a dense walk and a walk over gaps treat zeros, NaNs and the order of additions
 * differently.
 */
#include "tests/dnn/support/session.h"

namespace qel::test {
namespace {

QEL_DNN_SUITE(Elementwise);

TEST_P(Elementwise, ReluWalksDifferOnZerosAndNans) {
  const core::scoped_settings team({.threads = 3});
  constexpr double nan = poison<double>;
  const extents sizes{9, 5, 3, 2};
  const dnn_layout dense = plain_layout(bytes, sizes),
                   bordered = padded_layout(bytes, sizes, {1, 1, 1});
  const auto backward_on = [&](const dnn_layout& diff, const dnn_layout& data) -> creator {
    return [&](dnn_primitive** out) {
      return QEL_DNN(bytes, ReLUCreateBackward, out, nullptr, &diff, &data, 0.5);
    };
  };
  for (const dnn_layout& data : {dense, strided_layout(bytes, sizes, {1, 10, 50, 150})}) {
    values x = random_reals(sizes.volume()), y = x, dy = random_reals(sizes.volume(), 2), dx = dy;
    for (index i = 0; i < sizes.volume(); ++i)
      if (x[i] <= 0) y[i] /= 2, dx[i] /= 2;
    // Position 1 shows that a zero takes the slope: its gradient of 4 becomes 4 * 0.5 = 2.
    x[0] = nan, x[1] = -0.0, dy[0] = dy[1] = 4, dx[1] = 2;
    // The dense walk returns NaN and -0.0 unchanged, while the walk over gaps turns both into +0.
    // Bits are compared, so the sign of the zero counts.
    y[0] = data == dense ? nan : 0, y[1] = data == dense ? -0.0 : 0;
    session forward([&](dnn_primitive** out) {
      return QEL_DNN(bytes, ReLUCreateForward, out, nullptr, &data, 0.5);
    });
    EXPECT_TRUE(same_bits(forward.put(QEL_DNN_SRC, x).execute().get(QEL_DNN_DST), y));
    for (const dnn_layout& diff : {data, bordered}) {
      // The gradient at a NaN passes whole only when the gradient layout is dense. The bordered
      // one gives 0 even over dense data.
      dx[0] = diff == dense ? 4 : 0;
      session backward(backward_on(diff, data));
      EXPECT_TRUE(same_bits(
          backward.put(QEL_DNN_SRC, x).put(QEL_DNN_DIFF_DST, dy).execute().get(QEL_DNN_DIFF_SRC),
          dx));
    }
  }
  // The data hold 9 * 5 * 3 * 2 = 270 elements, so a gradient of 271 does not match.
  EXPECT_EQ(status_of(backward_on(plain_layout(bytes, {271}), dense)), QEL_DNN_BAD_ARGUMENT);
  // The loop above accepts borders on the gradient; on the data, beside a dense gradient, they are
  // refused.
  EXPECT_EQ(status_of(backward_on(dense, bordered)), QEL_DNN_BAD_ARGUMENT);
}

template <class T>
void check_sum(const dnn_layout& layout, index count, auto create) {
  // Seven sources are the most a sum takes. The eighth weight, left at zero, makes the array as
  // long as the count of eight that must be refused below.
  const std::array<T, 8> weights{0.3, -1.7, 2.1, 0.9, -0.2, 1.3, 0.6};
  session layer(
      [&](dnn_primitive** out) { return create(out, nullptr, count, &layout, weights.data()); });
  std::vector<values> sources;
  for (index s = 0; s < count; ++s)
    layer.put(QEL_DNN_MULTIPLE_SRC + s,
              sources.emplace_back(random_reals(element_count(layout), s)));
  values expected(layout.span(), sentinel<double>);
  for (index i = 0; i < element_count(layout); ++i) {
    // Terms without a source stay zero, so one tree serves every count: with two sources it comes
    // down to t[1], and the result is t[1] + t[0].
    T t[7] = {};
    for (index s = 0; s < count; ++s) t[s] = weights[s] * T(sources[s][i]);
    T chain = t[0];
    // The dense walk rounds the first product and fuses the others, so each step rounds once.
    // Separate products could differ in the last bit.
    for (index s = 1; s < count; ++s) chain = std::fma(weights[s], T(sources[s][i]), chain);
    // Over gaps each product is rounded by itself, and the grouping depends on the element type.
    // Another grouping may change bits, as floating-point addition is not associative.
    const T tree = is_single<T> ? (t[2] + (t[4] + t[6])) + (t[1] + (t[3] + t[5]))
                                : (t[3] + (t[2] + t[6])) + (t[4] + (t[1] + t[5]));
    expected[offset_in(layout, i)] = layout.is_dense() ? chain : tree + t[0];
  }
  EXPECT_TRUE(same_bits(layer.execute().get_raw(QEL_DNN_DST), expected)) << count << " sources";
  EXPECT_EQ(status_of([&](dnn_primitive** out) {
              return create(out, nullptr, 8, &layout, weights.data());
            }),
            QEL_DNN_BAD_ARGUMENT);
}

TEST_P(Elementwise, SumKeepsTheOrderOfItsWalk) {
  const core::scoped_settings team({.threads = 2});
  for (const dnn_layout& layout :
       {plain_layout(bytes, {3, 4099}), strided_layout(bytes, {7, 9}, {2, 15})})
    for (const index count : {1, 2, 7}) {
      if (bytes == 4)
        check_sum<float>(layout, count, qel_dnn_avx512_kor_SumCreate_F32);
      else
        check_sum<double>(layout, count, qel_dnn_avx512_kor_SumCreate_F64);
    }
}

TEST_P(Elementwise, ScaleTakesBordersButNotGaps) {
  const core::scoped_settings team({.threads = 3});
  // In the second layout the first two axes interleave: steps of 3 and 1 with two entries leave
  // every third place unused. The last two axes meet without a gap, as 2 * 200 = 400.
  for (const dnn_layout& layout :
       {plain_layout(bytes, {1000}), strided_layout(bytes, {19, 2, 3, 2, 2}, {3, 1, 60, 200, 400}),
        padded_layout(bytes, {3, 2, block, 2}, {1, 1, 1})}) {
    const values x = random_integers(layout.span());
    values expected(x.size(), sentinel<double>);
    // Built from sizes and strides alone, so border elements are expected to be scaled like the
    // others, while gaps keep the sentinel.
    const dnn_layout stored = strided_layout(bytes, layout.sizes, layout.strides);
    for (index i = 0; i < element_count(stored); ++i)
      expected[offset_in(stored, i)] = -3 * x[offset_in(stored, i)];
    session layer([&](dnn_primitive** out) {
      return QEL_DNN(bytes, ScaleCreate, out, nullptr, &layout, -3);
    });
    EXPECT_TRUE(same_bits(layer.put_raw(QEL_DNN_SRC, x).execute().get_raw(QEL_DNN_DST), expected));
  }
}

// A layout without elements may still have sizes whose product is past an index, where its strides
// are zero. A pass over it writes nothing and ends at once; the scale once joined such sizes into
// one loop, and the product overflowed.
TEST_P(Elementwise, EmptyTensorsOfManySizes) {
  const core::scoped_settings team({.threads = 3});
  constexpr index longest = std::numeric_limits<index>::max();
  // Without the zero the products would be 2 * longest and 3 * longest, both out of range. The
  // zero sits on a different axis in each, so looking at one axis is not enough.
  const dnn_layout layouts[] = {strided_layout(bytes, {2, 0, longest}, {0, 0, 0}),
                                strided_layout(bytes, {0, 3, longest}, {1, 0, 0})};
  for (const dnn_layout& layout : layouts) {
    SCOPED_TRACE(testing::Message() << "sizes " << layout.sizes[0] << ", " << layout.sizes[1]);
    session scale([&](dnn_primitive** out) {
      return QEL_DNN(bytes, ScaleCreate, out, nullptr, &layout, -3);
    });
    EXPECT_EQ(scale.try_execute(), QEL_DNN_SUCCESS);
    session relu([&](dnn_primitive** out) {
      return QEL_DNN(bytes, ReLUCreateForward, out, nullptr, &layout, 0.5);
    });
    EXPECT_EQ(relu.try_execute(), QEL_DNN_SUCCESS);
  }
}

}  // namespace
}  // namespace qel::test

// The layers against the machine: convolutions against the GEMM that they rest on, and the others
// against a memcpy that moves as many bytes. Each result is first held against a second road.
#include "bench/dnn/layer.h"

namespace qel::bench {
namespace {

// Registers timing cases for convolutions, layout conversions and other layers, and checks the
// results of a primitive before racing it. Convolutions built on products must first agree with
// the reference primitive, then race against one dense product with the same number of
// multiplications. The other layers run on two memory layouts, with results converted to a common
// layout for comparison, and then race against a memcpy of equal traffic. Inputs come from the
// seeded data that `layer` puts in its resources, so a check must either use equal layouts or
// convert the inputs.
template <class T>
creator by_products(conv_problem p) {
  return [=](dnn_primitive** out) { return dnn_conv_gemm_create<T>(out, p); };
}

template <class T>
void agree_with_reference(race& race, conv_problem p) {
  // The resource that the pass writes: the source gradient, the filter gradient, or the
  // destination for a forward pass.
  const int result = p.way == pass::backward_data     ? QEL_DNN_DIFF_SRC
                     : p.way == pass::backward_filter ? QEL_DNN_DIFF_FILTER
                                                      : QEL_DNN_DST;
  // `p` is passed by value, so the check runs on one image while the caller keeps its own batch.
  p.batch = 1;
  // Resources are seeded by their type number, so both primitives get equal inputs without a copy,
  // as long as their layouts match.
  layer<T> reference([&](dnn_primitive** out) { return dnn_conv_ref_create<T>(out, p); });
  race.agree(layer<T>(by_products<T>(p)).run().data[result], reference.run().data[result],
             100 * epsilon<T>);
}

conv_problem three_by_three(pass way, index inputs, index batch) {
  // With stride 1 and one point of padding at each end, a window of 3 keeps the size: 56 + 2 - 3 +
  // 1 = 56.
  const window_axis side{56, 56, 3, 1, 1, 1};
  return {way, 1, batch, inputs, 64, side, side};
}

template <class T>
void convolution_race(race& race, conv_problem p) {
  agree_with_reference<T>(race, p);
  layer<T> ours(by_products<T>(p));
  // Sizes of the convolution as one matrix product: a row for each output pixel, a column for each
  // window tap of each input channel. For 64 inputs that is 3136 by 576. The 9 holds for 3x3
  // windows only, and the batch is not counted, so `p.batch` must be 1 for a fair race.
  const index pixels = p.x.out * p.y.out, taps = 9 * p.inputs;
  array<T> columns = uniforms<T>(pixels * taps), filter = uniforms<T>(taps * p.outputs),
           dst = uniforms<T>(pixels * p.outputs);
  // The three passes share the matrices and differ in which one is written: columns = dst *
  // filter^T, filter = columns^T * dst, or dst = columns * filter.
  const auto product = [&] {
    if (p.way == pass::backward_data)
      dense_product<T>("NT", pixels, taps, p.outputs, dst.data(), filter.data(), 0, columns.data());
    else if (p.way == pass::backward_filter)
      dense_product<T>("TN", taps, p.outputs, pixels, columns.data(), dst.data(), 0, filter.data());
    else
      dense_product<T>("NN", pixels, p.outputs, taps, columns.data(), filter.data(), 0, dst.data());
  };
  // One multiplication and one addition for each pixel, tap and output, whatever the pass: 2 *
  // 3136 * 576 * 64 = 231,211,008 for 64 inputs.
  race.run({[&] { ours.run(); }, {{"our GEMM", product}}, 2.0 * pixels * taps * p.outputs});
}

void threads_race(race& race) {
  const conv_problem p = three_by_three(pass::forward, 64, 8);
  // The `bench::` picks the template from layer.h, not this function of the same name.
  bench::threads_race<double>(race, by_products<double>(p),
                              [&](layer<double>& team, layer<double>& alone, auto& run_alone) {
                                // This must come first: until `alone` has run, its destination
                                // holds seeded numbers, not a result.
                                run_alone();
                                race.agree(team.run().data[QEL_DNN_DST], alone.data[QEL_DNN_DST],
                                           0);
                              });
}

// Objects in one file are initialized in order of definition, so these must stay above `layers`,
// which passes them to its cases.
const extents activation{56, 56, 64, 8};
const dnn_layout plain = plain_layout(4, activation), blocked = padded_layout(4, activation);

/// memcpy touches each of its bytes twice.
void race_memcpy(race& race, layer<float>& ours, index floats_touched) {
  race.run({[&] { ours.run(); }, {copy_bandwidth(floats_touched * sizeof(float) / 2)}});
}

void conversion_race(race& race, const dnn_layout& from, const dnn_layout& to) {
  layer<float> ours(conversion(from, to));
  // A conversion only moves values, so going there and back must return the source exactly, hence
  // the tolerance of 0.
  race.agree(converted(ours.run().data[QEL_DNN_DST], to, from), ours.data[QEL_DNN_SRC], 0);
  // One read and one write for each of the 1,605,632 values, which `race_memcpy` turns into a copy
  // of 6,422,528 bytes.
  race_memcpy(race, ours, 2 * activation.volume());
}

using layer_on = std::function<status(dnn_primitive**, const dnn_layout*)>;

/// Races a layer on one layout, after it has agreed with itself on another. `traffic` is the
/// floats that it must touch, for each one of its source.
void layer_race(race& race, const layer_on& create, const dnn_layout& own, const dnn_layout& other,
                double traffic) {
  layer<float> ours([&](dnn_primitive** out) { return create(out, &own); });
  layer<float> twin([&](dnn_primitive** out) { return create(out, &other); });
  // Equal seeds in different layouts would be different tensors, so the twin gets our sources,
  // converted. A resource that the primitive lacks has an empty array and is skipped; `sum` is the
  // layer here with two sources.
  for (const int type :
       std::array<int, 3>{QEL_DNN_SRC, QEL_DNN_MULTIPLE_SRC, QEL_DNN_MULTIPLE_SRC + 1})
    if (!ours.data[type].empty()) twin.data[type] = converted(ours.data[type], own, other);
  // The destination layouts are asked of the primitives because the output may differ in size from
  // the source, as in pooling.
  race.agree(
      ours.run().data[QEL_DNN_DST],
      converted(twin.run().data[QEL_DNN_DST], twin.layout(QEL_DNN_DST), ours.layout(QEL_DNN_DST)),
      1e-5);
  race_memcpy(race, ours, index(traffic * double(own.span())));
}

void add_layer(const std::string& name, layer_on create, const dnn_layout& own,
               const dnn_layout& other, double traffic) {
  // The copies made by `[=]` matter: some callers pass temporary layouts, which do not outlive
  // this call.
  add("dnn/" + name, [=](race& race) { layer_race(race, create, own, other, traffic); });
}

status max_pooling(dnn_primitive** out, const dnn_layout* layout) {
  const std::uint64_t window[] = {3, 3}, strides[] = {2, 2};
  const std::int32_t offsets[] = {0, 0};
  return qel_dnn_avx512_kor_PoolingCreateForward_F32(
      out, nullptr, QEL_DNN_POOLING_MAX, layout, window, strides, offsets, QEL_DNN_BORDER_DERIVED);
}
status batch_normalization(dnn_primitive** out, const dnn_layout* layout) {
  return qel_dnn_avx512_kor_BatchNormalizationCreateForward_F32(out, nullptr, layout, 1e-5f);
}
status lrn(dnn_primitive** out, const dnn_layout* layout) {
  return qel_dnn_avx512_kor_LRNCreateForward_F32(out, nullptr, layout, 5, 0.5f, 0.75f, 1);
}
status relu(dnn_primitive** out, const dnn_layout* layout) {
  return qel_dnn_avx512_kor_ReLUCreateForward_F32(out, nullptr, layout, 0.1f);
}
status sum(dnn_primitive** out, const dnn_layout* layout) {
  // The result is 0.5 * first + 2 * second; the array length must match the count of 2 passed
  // below.
  const float coefficients[] = {0.5f, 2};
  return qel_dnn_avx512_kor_SumCreate_F32(out, nullptr, 2, layout, coefficients);
}

dnn_layout channels_innermost(const extents& sizes) {
  dnn_layout layout = plain_layout(4, sizes);
  // Strides in the order width, height, channels, images. For 56x56x64 they are 64, 64 * 56 = 3584
  // and 1; the image stride stays at 56 * 56 * 64 = 200,704, since reordering within an image
  // keeps its volume.
  layout.strides = {sizes[channels], sizes[channels] * sizes[width], 1, layout.strides[images]};
  return layout;
}

const cases layers([] {
  for (const auto& [name, way] : {std::pair{"forward", pass::forward},
                                  {"backward data", pass::backward_data},
                                  {"backward filter", pass::backward_filter}})
    add(std::string("dnn/convolution F64 3x3 56x56x64 ") + name,
        [way = way](race& race) { convolution_race<double>(race, three_by_three(way, 64, 1)); });
  add("dnn/convolution F32 3x3 56x56x8 forward",
      [](race& race) { convolution_race<float>(race, three_by_three(pass::forward, 8, 1)); });
  add("dnn/convolution F64 3x3 56x56x64x8 on 4 threads", threads_race);
  add("dnn/plain to blocked 56x56x64x8", [](race& race) { conversion_race(race, plain, blocked); });
  add("dnn/blocked to plain 56x56x64x8", [](race& race) { conversion_race(race, blocked, plain); });
  add_layer("max pooling 3x3/2 plain 56x56x64x8", max_pooling, plain, blocked, 1.75);
  add_layer("max pooling 3x3/2 blocked 56x56x64x8", max_pooling, blocked, plain, 1.5);
  add_layer("batch normalization plain 56x56x64x8", batch_normalization, plain,
            channels_innermost(activation), 2);
  add_layer("LRN plain 56x56x64x8", lrn, plain, blocked, 2);
  const extents large{64, 64, 64, 16};
  // Traffic is 2 for one read and one write per value; the sum below reads two sources and writes
  // one, which makes 3. The size is 64 * 64 * 64 * 16 = 4,194,304 floats.
  add_layer("ReLU 4M", relu, plain_layout(4, large), channels_innermost(large), 2);
  add_layer("sum of two 4M", sum, plain_layout(4, large), channels_innermost(large), 3);
});

}  // namespace
}  // namespace qel::bench

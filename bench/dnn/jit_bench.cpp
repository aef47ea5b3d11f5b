// The generated kernels against the machine: convolutions against the peak of fused multiply-adds,
// and the normalizations against a memcpy of as many bytes as their tensors hold. Each result is
// first held against a compiled road on plain layouts.
#include "bench/dnn/layer.h"

namespace qel::bench {
namespace {

/// Runs both layers on the data of the first, and compares one result.
void agree_on(race& race, layer<float>& ours, layer<float> plain, int result) {
  // The plain layer gets each tensor that ours has, converted to its own layout, so both must be
  // made for the same pass and sizes. It is taken by value, and the caller sees none of these
  // changes.
  for (int type = 0; type < QEL_DNN_RESOURCE_COUNT; ++type)
    if (!ours.data[type].empty() && type != QEL_DNN_WORKSPACE)
      plain.data[type] = converted(ours.data[type], ours.layout(type), plain.layout(type));
  race.agree(converted(ours.run().data[result], ours.layout(result), plain.layout(result)),
             plain.run().data[result], 1e-4);
}

creator generated(const conv_problem& p) {
  return [=](dnn_primitive** out) { return dnn_conv_jit_create_f32(out, p); };
}

// There is no branch for the bias gradient, which would be taken for a forward pass, so this
// serves only the passes listed in the cases below.
void agree_with_products(race& race, layer<float>& ours, const conv_problem& p) {
  const int result = p.way == pass::backward_data     ? QEL_DNN_DIFF_SRC
                     : p.way == pass::backward_filter ? QEL_DNN_DIFF_FILTER
                                                      : QEL_DNN_DST;
  const auto products = [&](dnn_primitive** out) { return dnn_conv_gemm_create<float>(out, p); };
  agree_on(race, ours, layer<float>(products), result);
}

/// The products with the padding, which the kernels leave out, are not counted.
double flops_of(const conv_problem& p) {
  // Counts the pairs of an output and a tap that meet a real input cell along one axis. For 56
  // cells, 3 taps and padding 1, the two outer outputs have 2 each and the other 54 have 3, which
  // makes 166 and not 168.
  const auto taps = [](const window_axis& along) {
    index count = 0;
    for (index i = 0; i < along.out; ++i) count += along.cells(i).size();
    return count;
  };
  // The axes are clipped independently, so the product of their counts is the count for the plane.
  // With 64 channels in and out, 2 * 166 * 166 * 4096 = 225738752. Groups do not enter, and each
  // case here has one.
  return 2.0 * double(taps(p.x) * taps(p.y) * p.inputs * p.outputs * p.batch);
}

void convolution_race(race& race, const conv_problem& p) {
  layer<float> ours(generated(p));
  agree_with_products(race, ours, p);
  race.run({[&] { ours.run(); }, {fma_peak<float>(flops_of(p))}, flops_of(p)});
}

void threads_race(race& race, const conv_problem& p) {
  // The qualified name reaches the shared template, which this function hides. The check runs on
  // the layer that the template hands over, not on one made here.
  bench::threads_race<float>(race, generated(p), [&](layer<float>& team, auto&, auto&) {
    agree_with_products(race, team, p);
  });
}

// The peer is one execution of the finished layer, so the table shows how many runs a creation
// costs. The layer is checked first, to know that what is being created also works.
void create_race(race& race, const conv_problem& p) {
  layer<float> ours(generated(p));
  agree_with_products(race, ours, p);
  // Each turn deletes what it made, so the time covers both and primitives do not pile up over the
  // race.
  const auto create_and_delete = [&] {
    dnn_primitive* primitive = nullptr;
    dnn_conv_jit_create_f32(&primitive, p);
    qel_dnn_avx512_kor_Delete_F32(primitive);
  };
  race.run({create_and_delete, {{"one execution", [&] { ours.run(); }}}});
}

using layer_on = status (*)(dnn_primitive**, const dnn_layout*);

// This and the next three functions share one signature, so that the race can take them as plain
// pointers and call each with both the blocked and the plain layout. Their numeric settings are
// fixed here, and so are equal for the two layers compared.
status bnorm_forward(dnn_primitive** out, const dnn_layout* layout) {
  return qel_dnn_avx512_kor_BatchNormalizationCreateForward_F32(out, nullptr, layout, 1e-5f);
}
status bnorm_backward(dnn_primitive** out, const dnn_layout* layout) {
  return qel_dnn_avx512_kor_BatchNormalizationCreateBackward_v2_F32(out, nullptr, layout, 0.1f,
                                                                    QEL_DNN_USE_SCALE_SHIFT);
}
status lrn_forward(dnn_primitive** out, const dnn_layout* layout) {
  return qel_dnn_avx512_kor_LRNCreateForward_F32(out, nullptr, layout, 5, 0.5f, 0.75f, 1);
}
// The size and the three coefficients must match those of lrn_forward, whose workspace this pass
// is given in the race.
status lrn_backward(dnn_primitive** out, const dnn_layout* layout) {
  return qel_dnn_avx512_kor_LRNCreateBackward_F32(out, nullptr, layout, layout, 5, 0.5f, 0.75f, 1);
}

/// `tensors` counts the activations that the pass reads or writes; a memcpy touches two.
void normalization_race(race& race, layer_on create, const extents& sizes, index tensors) {
  // Both layouts describe the same extents, so the results can be compared element by element
  // after conversion.
  const dnn_layout blocked = padded_layout(4, sizes), plain = plain_layout(4, sizes);
  layer<float> ours([&](dnn_primitive** out) { return create(out, &blocked); });
  // Normalization takes a root of the variance, and a negative one would give NaN. This must come
  // before agree_on, which copies the values to the plain layer. For LRN the array is empty and
  // the loop does nothing.
  for (float& variance : ours.data[QEL_DNN_VARIANCE]) variance = std::abs(variance);
  // The backward pass of LRN reads a workspace that a forward pass has filled, so one runs first
  // on the same blocked layout and hands it over.
  if (create == lrn_backward) {
    layer<float> forward([&](dnn_primitive** out) { return lrn_forward(out, &blocked); });
    ours.data[QEL_DNN_WORKSPACE] = forward.run().data[QEL_DNN_WORKSPACE];
  }
  agree_on(race, ours, layer<float>([&](dnn_primitive** out) { return create(out, &plain); }),
           ours.data[QEL_DNN_DST].empty() ? QEL_DNN_DIFF_SRC : QEL_DNN_DST);
  // Halved because a memcpy of b bytes touches 2b. Forward batch normalization with 2 tensors of
  // 56 * 56 * 64 * 16 floats is thus held against a copy of 12845056 bytes.
  race.run({[&] { ours.run(); }, {copy_bandwidth(tensors * sizes.volume() * sizeof(float) / 2)}});
}

const cases generated_kernels([] {
  // The arguments are captured by value, since the case keeps them after this function has
  // returned.
  const auto add_case = [](const std::string& name, auto body, auto... arguments) {
    add("dnn/generated " + name, [=](race& race) { body(race, arguments...); });
  };
  // Input and output sides are written out here and must fit the rest: for the last, (224 + 3 + 3
  // - 7) / 2 + 1 = 112. The second leaves out its padding, which a kernel of 1 does not need.
  const window_axis three{56, 56, 3, 1, 1, 1}, one{14, 14, 1, 1}, seven{224, 112, 7, 2, 3, 3};
  for (const auto& [name, way] : {std::pair<std::string, pass>{"forward", pass::forward_bias},
                                  {"backward data", pass::backward_data},
                                  {"backward filter", pass::backward_filter}}) {
    add_case("3x3 56x56x64 " + name, convolution_race,
             conv_problem{way, 1, 1, 64, 64, three, three});
    add_case("1x1 14x14 1024 to 256 " + name, convolution_race,
             conv_problem{way, 1, 1, 1024, 256, one, one});
    if (way != pass::backward_data)
      add_case("7x7/2 224x224x3 " + name, convolution_race,
               conv_problem{way, 1, 1, 3, 64, seven, seven});
    add_case("3x3 56x56x64x8 on 4 threads " + name, threads_race,
             conv_problem{way, 1, 8, 64, 64, three, three});
  }
  add_case("create 3x3 56x56x64", create_race,
           conv_problem{pass::forward_bias, 1, 1, 64, 64, three, three});
  const extents batch{56, 56, 64, 16};
  // The last argument is the number of tensors: forward, the source and the result; backward, the
  // source and the two gradients.
  add_case("batch normalization 56x56x64x16 forward", normalization_race, bnorm_forward, batch, 2);
  add_case("batch normalization 56x56x64x16 backward", normalization_race, bnorm_backward, batch,
           3);
  add_case("LRN 55x55x96 forward", normalization_race, lrn_forward, extents{55, 55, 96, 1}, 4);
  add_case("LRN 55x55x96 backward", normalization_race, lrn_backward, extents{55, 55, 96, 1}, 5);
});

}  // namespace
}  // namespace qel::bench

// The compiled direct kernels against the peak of fused multiply-adds, each result first held
// against the products road on plain layouts.
#include <cmath>
#include <memory>

#include "bench/dnn/layer.h"
#include "dnn/direct/direct.h"

namespace qel::bench {
namespace {

// The problem is captured by value, so the creator may outlive the caller's copy.
creator direct(const conv_problem& p) {
  return [=](dnn_primitive** out) { return dnn_conv_direct_create_f32(out, p); };
}

// The forward passes share the default, with or without a bias.
int result_of(pass way) {
  switch (way) {
    case pass::backward_data: return QEL_DNN_DIFF_SRC;
    case pass::backward_filter: return QEL_DNN_DIFF_FILTER;
    case pass::backward_bias: return QEL_DNN_DIFF_BIAS;
    default: return QEL_DNN_DST;
  }
}

/// Runs both layers on the data of the first, and compares the result: the products road, or the
/// reference for the bias gradient, on plain layouts.
void agree_with_products(race& race, layer<float>& ours, const conv_problem& p) {
  layer<float> plain([&](dnn_primitive** out) {
    return p.way == pass::backward_bias ? dnn_conv_ref_create<float>(out, p)
                                        : dnn_conv_gemm_create<float>(out, p);
  });
  // The stored padding of the source takes part in the sums, and must be zero.
  if (!ours.data[QEL_DNN_SRC].empty())
    ours.data[QEL_DNN_SRC] =
        converted(plain.data[QEL_DNN_SRC], plain.layout(QEL_DNN_SRC), ours.layout(QEL_DNN_SRC));
  // The other operands go the opposite way from the source, from our layer to the plain one.
  // Tensors that either side lacks are skipped, so one loop serves each pass. Both layers must
  // have their data before the runs below.
  for (const int type : {QEL_DNN_FILTER, QEL_DNN_BIAS, QEL_DNN_DIFF_DST})
    if (!ours.data[type].empty() && !plain.data[type].empty())
      plain.data[type] = converted(ours.data[type], ours.layout(type), plain.layout(type));
  const int result = result_of(p.way);
  // Our result is brought to the plain layout first, so that equal places hold equal elements. The
  // two roads add in different orders, hence a tolerance and no exact match.
  race.agree(converted(ours.run().data[result], ours.layout(result), plain.layout(result)),
             plain.run().data[result], 1e-4);
}

/// Every product counts, also those with the stored padding.
double flops_of(const conv_problem& p) {
  // The count is the same for the forward, data and filter passes, which go through the same
  // products. For 3 by 3 on 56 by 56 with 64 channels in and out it is 2 * 3136 * 9 * 4096 =
  // 231211008.
  return 2.0 * double(p.x.out * p.y.out * p.x.kernel * p.y.kernel * p.inputs * p.outputs *
                      p.groups * p.batch);
}

void convolution_race(race& race, const conv_problem& p) {
  layer<float> ours(direct(p));
  agree_with_products(race, ours, p);
  race.run({[&] { ours.run(); }, {fma_peak<float>(flops_of(p))}, flops_of(p)});
}

// The bias gradient only sums the gradient of the output, with no products, so its bound is the
// speed of reading that tensor. For 56 by 56 by 64 by 32 it holds 25690112 bytes.
void bias_race(race& race, const conv_problem& p) {
  layer<float> ours(direct(p));
  agree_with_products(race, ours, p);
  const index bytes = p.batch * p.groups * p.outputs * p.x.out * p.y.out * sizeof(float);
  race.run({[&] { ours.run(); }, {read_bandwidth(bytes)}});
}

void threads_race(race& race, const conv_problem& p) {
  // The call is qualified because this function hides the shared template of the same name.
  bench::threads_race<float>(race, direct(p), [&](layer<float>& team, auto&, auto&) {
    agree_with_products(race, team, p);
  });
}

/// The generic road of narrow input, which the create never chooses, through its driver on one
/// thread: `batch` square images of 3 channels to `outputs`, against one fused chain an output.
void generic_race(race& race, index out, index stride, index kernel, index outputs, index batch) {
  using namespace dnn::direct;
  constexpr index c = 3;
  // The smallest image that gives out pixels a side without padding: (28 - 1) * 3 + 5 = 86.
  const index padded = (out - 1) * stride + kernel, plane = out * out;
  // The workspace is filled by hand, in place of the create. The block depends on the kind and the
  // width, and split_forward comes last, when the geometry is set.
  auto ws = std::make_unique<dnn_conv_direct_workspace>();
  ws->kind = input_kind::narrow;
  ws->out_w = ws->out_h = out;
  ws->block = pixel_block(ws->kind, out);
  ws->blocks_per_row = out / ws->block;
  ws->batch = batch;
  split_forward(*ws, outputs);
  const array<float> src = uniforms<float>(batch * padded * padded * c, 1);
  // Outputs are grouped by lanes, so outputs must be a multiple of lanes for the filter and the
  // result to fill their arrays exactly.
  const array<float> filter = uniforms<float>(outputs * kernel * kernel * c, 2);
  const array<float> bias = uniforms<float>(outputs, 3);
  array<float> dst(batch * outputs * plane), expected(dst.size());
  // The frame holds bare pointers, so the arrays and the workspace must outlive each call made
  // with it.
  const dnn_conv_direct_fwd_frame frame{.workspace = ws.get(),
                                        .src = src.data(),
                                        .dst = dst.data(),
                                        .channels = c,
                                        .padded_w = padded,
                                        .padded_h = padded,
                                        .dst_border = {},
                                        .filter = filter.data(),
                                        .bias = bias.data(),
                                        .kernel_w = kernel,
                                        .kernel_h = kernel,
                                        .stride = stride,
                                        .out_channels = outputs};
  for (index n = 0; n < batch; ++n)
    for (index o = 0; o < outputs; ++o)
      for (index y = 0; y < out; ++y)
        for (index x = 0; x < out; ++x) {
          // The chain starts from the bias and rounds once a step. The order of the loops, kernel
          // row, then channel, then kernel column, is part of the expected result, since another
          // order would round differently.
          float sum = bias[o];
          for (index ky = 0; ky < kernel; ++ky)
            for (index ch = 0; ch < c; ++ch)
              for (index kx = 0; kx < kernel; ++kx)
                sum = std::fmaf(
                    filter[(((o / lanes * kernel + ky) * c + ch) * kernel + kx) * lanes +
                           o % lanes],
                    src[((n * padded + y * stride + ky) * padded + x * stride + kx) * c + ch], sum);
          // A block of lanes outputs fills lanes * plane numbers, with the outputs of one pixel
          // side by side. If lanes is 16, output 17 lies in the second block, at place 1 of each
          // pixel.
          expected[(n * outputs + o / lanes * lanes) * plane + (y * out + x) * lanes + o % lanes] =
              sum;
        }
  const auto ours = [&] { dnn_conv_direct_fwd_generic_f32(frame, 0); };
  ours();
  // No tolerance: the driver has to give the same bits as the chain above. A change in its order
  // of summation, or a separate multiplication and addition, can fail here.
  race.agree(dst, expected, 0.0);
  // For 28 by 28 pixels and a batch of 2 this is 2 * 2 * 64 * 784 * 25 * 3 = 15052800.
  const double flops = 2.0 * double(batch * outputs * plane * kernel * kernel * c);
  race.run({ours, {fma_peak<float>(flops)}, flops});
}

const cases direct_kernels([] {
  // Body and problem are copied into the case, as the locals of this function are gone once it
  // returns.
  const auto add_case = [](const std::string& name, auto body, const conv_problem& p) {
    add("dnn/direct " + name, [=](race& race) { body(race, p); });
  };
  // The output side rounds down: 56 with kernel 3, stride 2 and padding 1 gives 55 / 2 + 1 = 28,
  // and 227 with kernel 11 and stride 4 gives 216 / 4 + 1 = 55.
  const auto square = [](index in, index kernel, index stride, index pad) {
    return window_axis{in, (in + 2 * pad - kernel) / stride + 1, kernel, stride, pad, pad};
  };
  const pass way = pass::forward_bias;
  const window_axis three = square(56, 3, 1, 1);
  add_case("forward 3x3 56x56x64", convolution_race, {way, 1, 1, 64, 64, three, three});
  const window_axis one = square(14, 1, 1, 0);
  add_case("forward 1x1 14x14 1024 to 256", convolution_race, {way, 1, 1, 1024, 256, one, one});
  const window_axis halving = square(56, 3, 2, 1);
  add_case("forward 3x3/2 56x56x128", convolution_race, {way, 1, 1, 128, 128, halving, halving});
  const window_axis prime = square(29, 5, 1, 2);
  add_case("forward 5x5 29x29x64", convolution_race, {way, 1, 1, 64, 64, prime, prime});
  const window_axis eleven = square(227, 11, 4, 0);
  add_case("forward 11x11/4 227x227x3 to 96", convolution_race, {way, 1, 1, 3, 96, eleven, eleven});
  const window_axis seven = square(224, 7, 2, 3);
  add_case("forward 7x7/2 224x224x3 to 64", convolution_race, {way, 1, 1, 3, 64, seven, seven});
  add_case("forward 3x3 56x56x64x8 on 4 threads", threads_race, {way, 1, 8, 64, 64, three, three});
  // Rows of 28, 14 and 7 pixels, and planes of 3 x 3 and one pixel, on the generic road.
  for (const index out : {28, 14, 7, 3, 1}) {
    // Small planes get larger batches, so that each case has at least 784 output pixels: the
    // batches are 2, 5, 17, 88 and 785.
    const index batch = 784 / (out * out) + 1;
    add("dnn/direct forward generic 5x5/3 " + std::to_string(out) + "x" + std::to_string(out) +
            "x3x" + std::to_string(batch) + " to 64",
        [=](race& race) { generic_race(race, out, 3, 5, 64, batch); });
  }

  const pass data = pass::backward_data, filter = pass::backward_filter;
  add_case("backward data 3x3/2 56x56x128", convolution_race,
           {data, 1, 1, 128, 128, halving, halving});
  // With one tap and stride 2, the 28 outputs meet only the even rows and columns of the source,
  // so the gradient is zero elsewhere.
  const window_axis pointwise_halving = square(56, 1, 2, 0);
  add_case("backward data 1x1/2 56x56 256 to 512", convolution_race,
           {data, 1, 1, 256, 512, pointwise_halving, pointwise_halving});
  const window_axis small = square(13, 3, 1, 1);
  add_case("backward data 3x3 13x13 256 to 384", convolution_race,
           {data, 1, 1, 256, 384, small, small});
  for (const index k : {3, 5, 7}) {
    // For an odd kernel, padding k / 2 keeps the side: 28 + 6 - 7 + 1 = 28 for k = 7.
    const window_axis along = square(28, k, 1, k / 2);
    add_case("backward filter " + std::to_string(k) + "x" + std::to_string(k) + " 28x28x64x8",
             convolution_race, {filter, 1, 8, 64, 64, along, along});
  }
  add_case("backward filter 11x11/4 227x227x3 to 96", convolution_race,
           {filter, 1, 1, 3, 96, eleven, eleven});
  add_case("backward data 3x3 56x56x64x8 on 4 threads", threads_race,
           {data, 1, 8, 64, 64, three, three});
  add_case("backward filter 3x3 56x56x64x8 on 4 threads", threads_race,
           {filter, 1, 8, 64, 64, three, three});
  // The bias gradient depends on the output's size alone, so the input side, the kernel and the
  // number of inputs stay zero.
  const window_axis plane{0, 56, 0, 0};
  add_case("backward bias 56x56x64x32", bias_race,
           {pass::backward_bias, 1, 32, 0, 64, plane, plane});
  add_case("backward bias 56x56x64x32 on 4 threads", threads_race,
           {pass::backward_bias, 1, 32, 0, 64, plane, plane});
});

}  // namespace
}  // namespace qel::bench

/*
 * Works out in plain double loops what convolution, batch normalization and LRN must give, then
 * runs the library's primitives through `session` on the same inputs and compares. A check draws
 * its inputs from fixed seeds and evaluates a forward formula and its hand-written backward one;
 * for the two normalizations that backward is itself confirmed against differences of the forward.
 * Statistics or a workspace pass from the executed forward session to the backward one, so the
 * forward run has to come first. Convolution asks for equal values on small integers, the others
 * for values within a tolerance.
 */
#include "tests/dnn/support/oracles.h"

#include <numeric>

namespace qel::test {
namespace {

using dnn::channels, dnn::height, dnn::images, dnn::width;

/// Calls `visit(src, filter, dst)` with the indices of every term of a convolution.
void for_each_term(const conv_problem& p, const std::function<void(index, index, index)>& visit) {
  const index pixels = p.x.out * p.y.out, taps = p.x.kernel * p.y.kernel;
  for (index out = 0; out < p.dst_sizes().volume(); ++out) {
    // `item` counts groups across images, not images. With 2 groups of 3 outputs, channel 4 of
    // image 1 is plane 10, so item is 3, that is group 1 of image 1, and its source planes start
    // at 3 * inputs.
    const index channel = out / pixels % (p.groups * p.outputs), item = out / pixels / p.outputs;
    for (index tap = 0; tap < taps * p.inputs; ++tap) {
      // With stride 2 and a leading pad of 1, output column 3 and tap column 0 read source column
      // 3 * 2 + 0 - 1 = 5.
      const index x = out % p.x.out * p.x.stride + tap % p.x.kernel - p.x.pad_begin;
      const index y = out % pixels / p.x.out * p.y.stride + tap % taps / p.x.kernel - p.y.pad_begin;
      // Positions in the padding count as zero, so their terms are left out; their indices would
      // also name a wrong element or none.
      if (x >= 0 && x < p.x.in && y >= 0 && y < p.y.in)
        visit(x + p.x.in * (y + p.y.in * (tap / taps + p.inputs * item)),
              tap + channel * taps * p.inputs, out);
    }
  }
}

/// Checks a gradient of <f(x), weights> by central differences, along a random direction.
void check_gradient(const std::function<values(const values&)>& f, const values& x,
                    const values& weights, const values& gradient) {
  // Small enough that the error of the difference, which goes with its square, stays near 1e-10,
  // and large enough that rounding in the two losses does not swamp the quotient.
  constexpr double step = 1e-5;
  const values direction = random_reals(x.size(), 99);
  const auto loss = [&](double distance) {
    values moved = x;
    for (std::size_t i = 0; i < x.size(); ++i) moved[i] += distance * direction[i];
    return std::inner_product(weights.begin(), weights.end(), f(moved).begin(), 0.0);
  };
  // One number tests all components together: the gradient's product with the direction must equal
  // the slope of the loss along it. The allowance grows with the number of elements summed.
  EXPECT_NEAR(std::inner_product(gradient.begin(), gradient.end(), direction.begin(), 0.0),
              (loss(step) - loss(-step)) / (2 * step), 1e-7 * double(x.size()));
}

// Batch normalization over width, height and images, per channel. `scale_shift` holds all scales
// and then all shifts. Unless the statistics are given, `forward` overwrites `mean` and
// `variance`, and `backward` reads them, so it must follow a `forward` on the same x.
struct bnorm_model {
  static constexpr double epsilon = 0.125;

  extents sizes;
  bool given;
  values scale_shift, mean, variance;

  index channel_of(index i) const { return i / (sizes[width] * sizes[height]) % sizes[channels]; }
  double count() const { return double(sizes.volume() / sizes[channels]); }
  double inverse(index c) const { return 1 / std::sqrt(variance[c] + epsilon); }
  double normalized(const values& x, index i) const {
    return (x[i] - mean[channel_of(i)]) * inverse(channel_of(i));
  }

  values channel_sums(const std::function<double(index)>& term) const {
    values sums(sizes[channels]);
    for (index i = 0; i < sizes.volume(); ++i) sums[channel_of(i)] += term(i);
    return sums;
  }

  values forward(const values& x) {
    if (!given) {
      // The mean has to be complete before the variance reads it. Both divide by the full count of
      // elements in a channel, not by one less.
      mean = channel_sums([&](index i) { return x[i] / count(); });
      variance =
          channel_sums([&](index i) { return std::pow(x[i] - mean[channel_of(i)], 2) / count(); });
    }
    values y(x.size());
    for (index i = 0; i < std::ssize(x); ++i)
      y[i] = normalized(x, i) * scale_shift[channel_of(i)] +
             scale_shift[sizes[channels] + channel_of(i)];
    return y;
  }

  /// The gradients of the source, and of scale and shift.
  std::pair<values, values> backward(const values& x, const values& dy) const {
    values of_scale = channel_sums([&](index i) { return dy[i] * normalized(x, i); }), dx(x.size());
    const values of_shift = channel_sums([&](index i) { return dy[i]; });
    for (index i = 0; i < std::ssize(x); ++i) {
      const index c = channel_of(i);
      // Moving x[i] also moves the channel's mean and variance, which takes this share off its
      // direct gradient. Given statistics are constants, so the share is 0.
      const double indirect = given ? 0 : (of_shift[c] + of_scale[c] * normalized(x, i)) / count();
      dx[i] = (dy[i] - indirect) * scale_shift[c] * inverse(c);
    }
    of_scale.insert(of_scale.end(), of_shift.begin(), of_shift.end());
    return {dx, of_scale};
  }
};

void check_bnorm_version(const dnn_layout& layout, const extents& sizes, bool first_version,
                         std::uint32_t flags, double tolerance) {
  SCOPED_TRACE(testing::Message() << "first version " << first_version << ", flags " << flags);
  const index bytes = layout.element_size, count = sizes[channels];
  const double epsilon = bnorm_model::epsilon;
  const values x = random_reals(sizes.volume(), 1), dy = random_reals(sizes.volume(), 2);
  // The variance to be given is a constant 0.5, so the root is of 0.625 and well defined; random
  // values could be negative.
  bnorm_model model{sizes, bool(flags & QEL_DNN_STATISTICS_GIVEN), random_reals(2 * count, 3),
                    random_reals(count, 4), values(count, 0.5)};
  session forward([&](dnn_primitive** out) {
    return first_version
               ? QEL_DNN(bytes, BatchNormalizationCreateForward, out, nullptr, &layout, epsilon)
               : QEL_DNN(bytes, BatchNormalizationCreateForward_v2, out, nullptr, &layout, epsilon,
                         flags);
  });
  session backward([&](dnn_primitive** out) {
    return first_version ? QEL_DNN(bytes, BatchNormalizationCreateBackwardData, out, nullptr,
                                   &layout, epsilon)
                         : QEL_DNN(bytes, BatchNormalizationCreateBackward_v2, out, nullptr,
                                   &layout, epsilon, flags);
  });
  for (session* each : {&forward, &backward})
    each->put(QEL_DNN_SRC, x).put(QEL_DNN_SCALE_SHIFT, model.scale_shift);
  // The sessions already hold the random scale and shift, if they have the resource. Without the
  // flag the model goes to scale 1 and shift 0, so a primitive that used the stored values would
  // disagree.
  if (!(flags & QEL_DNN_USE_SCALE_SHIFT))
    for (index c = 0; c < 2 * count; ++c) model.scale_shift[c] = c < count;

  forward.put(QEL_DNN_MEAN, model.mean).put(QEL_DNN_VARIANCE, model.variance).execute();
  // When statistics are not given, this call to the model also fills in its mean and variance,
  // which the comparisons below and `backward` need.
  EXPECT_TRUE(within(forward.get(QEL_DNN_DST), model.forward(x), tolerance));
  if (first_version) {
    // The first version hands its statistics on in the workspace; the element after the first
    // `count` must be the inverse deviation of channel 0.
    EXPECT_NEAR(forward.get(QEL_DNN_WORKSPACE)[count], model.inverse(0), tolerance);
    backward.take(QEL_DNN_WORKSPACE, forward);
  } else {
    EXPECT_TRUE(within(forward.get(QEL_DNN_MEAN), model.mean, tolerance));
    EXPECT_TRUE(within(forward.get(QEL_DNN_VARIANCE), model.variance, tolerance));
    backward.take(QEL_DNN_MEAN, forward).take(QEL_DNN_VARIANCE, forward);
  }

  const auto [dx, diff_scale_shift] = model.backward(x, dy);
  // The model's `forward` now runs at shifted points and leaves their statistics behind, so dx and
  // the other gradient had to be worked out before this.
  check_gradient([&](const values& at) { return model.forward(at); }, x, dy, dx);
  EXPECT_TRUE(
      within(backward.put(QEL_DNN_DIFF_DST, dy).execute().get(QEL_DNN_DIFF_SRC), dx, tolerance));
  values handed_out = backward.get(QEL_DNN_DIFF_SCALE_SHIFT);
  // In the first version a separate primitive gives the gradient of scale and shift, from the
  // workspace that the backward data pass leaves.
  if (first_version) {
    session last([&](dnn_primitive** out) {
      return QEL_DNN(bytes, BatchNormalizationCreateBackwardScaleShift, out, nullptr, &layout,
                     epsilon);
    });
    handed_out = last.take(QEL_DNN_WORKSPACE, backward).execute().get(QEL_DNN_DIFF_SCALE_SHIFT);
  }
  // Without the flag the buffer must still hold the sentinel that the session put there. The
  // gradient sums over a whole channel, so its tolerance grows with the root of the element count.
  EXPECT_TRUE(within(
      handed_out,
      flags & QEL_DNN_USE_SCALE_SHIFT ? diff_scale_shift : values(2 * count, sentinel<double>),
      tolerance * std::sqrt(model.count())));
}

// LRN across channels: an element is divided by a power of a base made from the squares of its
// neighbours at the same pixel.
struct lrn_model : lrn_parameters {
  extents sizes;

  /// The elements in the window of element i.
  std::vector<index> window(index i) const {
    const index plane = sizes[width] * sizes[height], c = i / plane % sizes[channels];
    std::vector<index> members;
    // A size of 5 takes channels c - 2 to c + 2; an even size leans upward, so 4 takes c - 1 to c
    // + 2. Channels outside the tensor are dropped.
    for (index j = c - (local_size - 1) / 2; j <= c + local_size / 2; ++j)
      if (j >= 0 && j < sizes[channels]) members.push_back(i + (j - c) * plane);
    return members;
  }

  double base(const values& x, index i) const {
    double sum = 0;
    for (const index j : window(i)) sum += x[j] * x[j];
    // The divisor is the nominal window size even where the window was cut at the first or last
    // channels.
    return k + alpha / double(local_size) * sum;
  }

  values forward(const values& x) const {
    values y(x.size());
    for (index i = 0; i < std::ssize(x); ++i) y[i] = x[i] * std::pow(base(x, i), -beta);
    return y;
  }

  values backward(const values& x, const values& dy) const {
    values dx(x.size());
    for (index i = 0; i < std::ssize(x); ++i) {
      const double d = base(x, i), direct = dy[i] * std::pow(d, -beta);
      dx[i] += direct;
      // Spreads the effect of output i over the inputs in its own window. Gathering over the
      // window of j instead would be wrong for even sizes, whose windows are not symmetric.
      for (const index j : window(i))
        dx[j] -= 2 * alpha * beta / double(local_size) * direct * x[i] * x[j] / d;
    }
    return dx;
  }
};

}  // namespace

creator convolution(index bytes, const conv_problem& p) {
  return [=](dnn_primitive** out) {
    const auto list = [](const extents& sizes) {
      return size_list(sizes.values.begin(), sizes.values.begin() + sizes.count);
    };
    const size_list src = list(p.src_sizes()), dst = list(p.dst_sizes()),
                    filter = list(p.filter_sizes()), strides = list({p.x.stride, p.y.stride});
    // The interface takes the paddings as negative offsets, so a pad of 1 is passed as -1.
    const std::int32_t offsets[] = {int(-p.x.pad_begin), int(-p.y.pad_begin), int(-p.x.pad_end),
                                    int(-p.y.pad_end)};
// One group goes through the plain create, more through the one for groups, which takes their
// number as an extra argument.
#define QEL_CREATE(Name, ...)                                                    \
  p.groups == 1                                                                  \
      ? QEL_DNN(bytes, ConvolutionCreate##Name, out, nullptr, 1, 4, __VA_ARGS__) \
      : QEL_DNN(bytes, GroupsConvolutionCreate##Name, out, nullptr, 1, p.groups, 4, __VA_ARGS__)
#define QEL_GEOMETRY \
  src.data(), dst.data(), filter.data(), strides.data(), offsets, QEL_DNN_BORDER_EXPLICIT
    switch (p.way) {
      case pass::forward: return QEL_CREATE(Forward, QEL_GEOMETRY);
      case pass::forward_bias: return QEL_CREATE(ForwardBias, QEL_GEOMETRY);
      case pass::backward_data: return QEL_CREATE(BackwardData, QEL_GEOMETRY);
      case pass::backward_filter: return QEL_CREATE(BackwardFilter, QEL_GEOMETRY);
      default: return QEL_CREATE(BackwardBias, dst.data());
    }
  };
}

std::function<void(const creator&)> convolution_check(const conv_problem& p) {
  const values x = random_integers(p.src_sizes().volume(), 1),
               w = random_integers(p.filter_sizes().volume(), 2);
  const values dy = random_integers(p.dst_sizes().volume(), 3),
               bias = random_integers(p.groups * p.outputs, 4);
  values y(dy.size()), dx(x.size()), dw(w.size()), db(bias.size());
  // The three sums share the same terms with the roles exchanged, so both gradients follow from
  // the forward definition without a formula of their own.
  for_each_term(p, [&](index src, index filter, index dst) {
    y[dst] += x[src] * w[filter];
    dx[src] += dy[dst] * w[filter];
    dw[filter] += dy[dst] * x[src];
  });
  for (index i = 0; i < std::ssize(y); ++i) {
    const index channel = i / (p.x.out * p.y.out) % std::ssize(bias);
    db[channel] += dy[i];
    // The bias enters y just for the pass that has one, which lets the results table below use y
    // for both forward passes.
    if (p.way == pass::forward_bias) y[i] += bias[channel];
  }

  return [=](const creator& create) {
    session layer(create);
    layer.put(QEL_DNN_SRC, x)
        .put(QEL_DNN_FILTER, w)
        .put(QEL_DNN_BIAS, bias)
        .put(QEL_DNN_DIFF_DST, dy);
    // Indexed by the value of the pass, so the rows must stay in the order of that enumeration.
    const std::pair<int, const values&> results[] = {{QEL_DNN_DST, y},
                                                     {QEL_DNN_DST, y},
                                                     {QEL_DNN_DIFF_SRC, dx},
                                                     {QEL_DNN_DIFF_FILTER, dw},
                                                     {QEL_DNN_DIFF_BIAS, db}};
    const auto& [type, expected] = results[int(p.way)];
    // The second run finds the first result in the output buffer, so a pass that adds to it
    // instead of writing it fails here.
    for (int run = 0; run < 2; ++run)
      EXPECT_TRUE(same_values(layer.execute().get(type), expected))
          << "pass " << int(p.way) << ", run " << run;
  };
}

void check_convolution(const conv_problem& p, const creator& create) {
  convolution_check(p)(create);
}

void check_batch_normalization(const dnn_layout& layout, const extents& sizes, double tolerance) {
  check_bnorm_version(layout, sizes, true, QEL_DNN_USE_SCALE_SHIFT, tolerance);
  for (std::uint32_t flags = 0; flags < 4; ++flags)
    check_bnorm_version(layout, sizes, false, flags, tolerance);
}

void check_lrn(const dnn_layout& data, const dnn_layout& diff, const extents& sizes,
               lrn_parameters p, double tolerance, dnn::candidate<dnn::lrn_problem> candidate) {
  const lrn_model model{p, sizes};
  const values x = random_reals(sizes.volume(), 1), dy = random_reals(sizes.volume(), 2),
               dx = model.backward(x, dy);
  check_gradient([&](const values& at) { return model.forward(at); }, x, dy, dx);
  const auto problem = [&](dnn::direction way, const dnn_layout& gradients) {
    return dnn::lrn_problem{way,     data,   gradients, std::uint64_t(p.local_size),
                            p.alpha, p.beta, p.k};
  };
  session forward([&](dnn_primitive** out) {
    // A given candidate is created directly from the problem, without the public create. On the
    // forward pass the data layout stands in for the gradients' one.
    if (candidate) return candidate(out, problem(dnn::direction::forward, data));
    return QEL_DNN(data.element_size, LRNCreateForward, out, nullptr, &data, p.local_size, p.alpha,
                   p.beta, p.k);
  });
  session backward([&](dnn_primitive** out) {
    if (candidate) return candidate(out, problem(dnn::direction::backward, diff));
    return QEL_DNN(data.element_size, LRNCreateBackward, out, nullptr, &diff, &data, p.local_size,
                   p.alpha, p.beta, p.k);
  });
  EXPECT_TRUE(
      within(forward.put(QEL_DNN_SRC, x).execute().get(QEL_DNN_DST), model.forward(x), tolerance));
  // The workspace exists only once the forward session has executed, so this must stay after the
  // comparison above.
  backward.put(QEL_DNN_SRC, x).put(QEL_DNN_DIFF_DST, dy).take(QEL_DNN_WORKSPACE, forward);
  EXPECT_TRUE(within(backward.execute().get(QEL_DNN_DIFF_SRC), dx, tolerance));
}

}  // namespace qel::test

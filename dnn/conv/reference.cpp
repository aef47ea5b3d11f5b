// The defining sums of a convolution. Each element of the result is one fused chain, so that it
// does not depend on the thread count.
#include "dnn/conv/convolution.h"
#include "dnn/rows.h"
#include "dnn/threads.h"

namespace qel::dnn {
namespace {

/// The coordinates of an element in a dense tensor. For a filter these are the tap, the input
/// channel within the group, and the output channel among all groups.
struct coordinates {
  index x, y, c, n;
};

template <class T>
struct dense_tensor {
  T* data;
  index w, h, c;

  T& operator()(index x, index y, index channel, index n) const {
    return data[x + w * (y + h * (channel + c * n))];
  }

  /// Sets each element of the first `count` images to `value(coordinates)`.
  template <class Value>
  void generate(index count, Value value) const {
    parallel_for<T>(w * h * c * count, [&](index i) {
      data[i] = value(coordinates{i % w, i / w % h, i / (w * h) % c, i / (w * h * c)});
    });
  }
};

/// The output whose window has `tap` over the input coordinate, or -1.
index output_over(const window_axis& along, index input, index tap) {
  const index shifted = input + along.pad_begin - tap;
  if (shifted < 0 || shifted % along.stride != 0) return -1;
  return shifted / along.stride < along.out ? shifted / along.stride : -1;
}

template <class T>
struct defining_sums {
  const conv_problem& p;
  dense_tensor<T> src, dst, filter;
  T* bias;
  /// Then each sum is its first value, which the loops below reach only after walking every channel
  /// and window.
  bool no_terms = p.has_no_terms();

  T forward(coordinates at) const {
    const index first_input = at.c / p.outputs * p.inputs;
    const range rows = p.y.cells(at.y), columns = p.x.cells(at.x);
    T sum = bias ? bias[at.c] : 0;
    if (no_terms) return sum;
    for (index i = 0; i < p.inputs; ++i)
      for (index y = rows.begin; y < rows.end; ++y)
        for (index x = columns.begin; x < columns.end; ++x)
          sum = fma(src(x, y, first_input + i, at.n),
                    filter(x - p.x.input(at.x), y - p.y.input(at.y), i, at.c), sum);
    return sum;
  }

  T backward_data(coordinates at) const {
    const index first_output = at.c / p.inputs * p.outputs;
    T sum = 0;
    if (no_terms) return sum;
    for (index o = first_output; o < first_output + p.outputs; ++o)
      for (index ky = 0; ky < p.y.kernel; ++ky)
        for (index kx = 0; kx < p.x.kernel; ++kx) {
          const index x = output_over(p.x, at.x, kx), y = output_over(p.y, at.y, ky);
          if (x >= 0 && y >= 0)
            sum = fma(dst(x, y, o, at.n), filter(kx, ky, at.c % p.inputs, o), sum);
        }
    return sum;
  }

  T backward_filter(coordinates tap) const {
    const index output = tap.n, input = output / p.outputs * p.inputs + tap.c;
    const range rows = p.y.outputs_inside({tap.y, tap.y + 1});
    const range columns = p.x.outputs_inside({tap.x, tap.x + 1});
    T sum = 0;
    if (no_terms) return sum;
    for (index n = 0; n < p.batch; ++n)
      for (index y = rows.begin; y < rows.end; ++y)
        for (index x = columns.begin; x < columns.end; ++x)
          sum = fma(dst(x, y, output, n), src(p.x.input(x, tap.x), p.y.input(y, tap.y), input, n),
                    sum);
    return sum;
  }

  T backward_bias(index output) const {
    const index pixels = dst.w * dst.h;
    T sum = 0;
    // Images without pixels add nothing, however many they are.
    if (pixels == 0) return sum;
    for (index n = 0; n < p.batch; ++n) {
      const T* plane = dst.data + (n * dst.c + output) * pixels;
      running_sum<T> of_plane;
      sweep<T, 4>(0, pixels, [&](index i, auto lanes) QEL_LAMBDA {
        of_plane.add(simd::load(plane + i, lanes));
      });
      sum += of_plane.total();
    }
    return sum;
  }
};

template <class T>
struct reference_convolution : dnn_conv_primitive {
  explicit reference_convolution(const conv_problem& checked)
      : dnn_conv_primitive(sizeof(T), checked) {}

  status run(resources<T> data) const {
    const conv_problem& p = problem;
    const operands<T> tensors = operands_of(data);
    const index all_outputs = p.groups * p.outputs;
    const defining_sums<T> sums{p,
                                {tensors.src, p.x.in, p.y.in, p.groups * p.inputs},
                                {tensors.dst, p.x.out, p.y.out, all_outputs},
                                {tensors.filter, p.x.kernel, p.y.kernel, p.inputs},
                                tensors.bias};
    // Sums without terms place no window, so that a crop makes no difference to them.
    if (!sums.no_terms && (p.x.pad_begin < 0 || p.y.pad_begin < 0)) return QEL_DNN_BAD_ARGUMENT;
    switch (p.way) {
      case pass::forward:
      case pass::forward_bias:
        sums.dst.generate(p.batch, [&](coordinates at) { return sums.forward(at); });
        break;
      case pass::backward_data:
        sums.src.generate(p.batch, [&](coordinates at) { return sums.backward_data(at); });
        break;
      case pass::backward_filter:
        sums.filter.generate(all_outputs, [&](coordinates at) { return sums.backward_filter(at); });
        break;
      case pass::backward_bias:
        parallel_for<T>(all_outputs, [&](index o) { sums.bias[o] = sums.backward_bias(o); });
        break;
    }
    return QEL_DNN_SUCCESS;
  }
};

}  // namespace

template <class T>
status dnn_conv_ref_create(dnn_primitive** out, const conv_problem& problem) {
  return create<reference_convolution<T>>(out, problem);
}

template status dnn_conv_ref_create<float>(dnn_primitive**, const conv_problem&);
template status dnn_conv_ref_create<double>(dnn_primitive**, const conv_problem&);

}  // namespace qel::dnn

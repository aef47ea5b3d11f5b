// Pooling on channel-blocked floats: a pixel is one vector, and its lanes never mix.
//
// The workspace holds the 32-bit index of each extreme within the whole source, or 0 if no cell
// displaced the start value.
#include <algorithm>
#include <array>

#include "dnn/pooling/pooling.h"
#include "dnn/threads.h"
#include "support/dispatch.h"

namespace qel::dnn {
namespace {

using V = simd::vec<float>;
using indices = simd::vec<std::int32_t>;
constexpr index pixel = V::lanes;

/// For a window whose side is not known at compile time.
constexpr int any_side = 0;

/// The largest side of an unrolled window.
constexpr int max_unrolled_side = 3;

/// Square windows and strides whose windows tile the source exactly, with no padding, are unrolled:
/// only there does a 2 x 2 mean add its quarters in one rounding, and a 1 x 1 mean copy its source.
bool is_unrolled(const window_axis& x, const window_axis& y) {
  constexpr std::array<std::array<index, 2>, 4> unrolled{{{1, 1}, {2, 2}, {3, 2}, {3, 3}}};
  const index side = x.kernel, stride = x.stride;
  const auto tiles = [&](const window_axis& along) {
    return along.pad_begin == 0 && along.pad_end == 0 && (along.in - side) % stride == 0;
  };
  return side == y.kernel && stride == y.stride && tiles(x) && tiles(y) &&
         std::ranges::find(unrolled, std::array{side, stride}) != unrolled.end();
}

/// `Outputs` neighbouring outputs of one row whose windows have the same shape, `output_step`
/// apart; their reductions are interleaved, each in its own order.
template <int Side, int Outputs = 1>
struct window {
  index first;  ///< The index of the first cell of the first output.
  index rows, columns, row_step;
  index output_step = 0;

  /// Calls `visit(index)` row by row, for the first output.
  template <class Visit>
  QEL_INLINE void for_each_cell(Visit visit) const {
    if constexpr (Side == any_side) {
      for (index y = 0; y < rows; ++y)
        for (index x = 0; x < columns; ++x) visit(first + y * row_step + x * pixel);
    } else {
      QEL_UNROLL for (int i = 0; i < Side * Side; ++i)
          visit(first + i / Side * row_step + i % Side * pixel);
    }
  }

  /// sum + value weight. A quarter is exact, and is applied in one step.
  QEL_INLINE static V add_share(V sum, V value, V weight) {
    return Side == 2 ? fma(value, weight, sum) : sum + value * weight;
  }
};

QEL_INLINE indices lanes_at(index cell) {
  return indices(std::int32_t(cell)) + simd::iota<std::int32_t>();
}

/// For the maximum a NaN displaces anything and is displaced by anything; the minimum never takes
/// it.
template <bool Largest, int Side, int Outputs>
QEL_INLINE void take_extreme(const window<Side, Outputs>& cells, const float* src, float* dst,
                             std::int32_t* kept) {
  constexpr float limit = std::numeric_limits<float>::max();
  std::array<V, Outputs> best;
  std::array<indices, Outputs> where;
  best.fill(V(Largest ? -limit : limit));
  where.fill(indices{});
  cells.for_each_cell([&](index cell) QEL_LAMBDA {
    QEL_UNROLL for (int o = 0; o < Outputs; ++o) {
      const index at = cell + o * cells.output_step;
      const V value = simd::load(src + at);
      const auto better = Largest ? !(value <= best[o]) : value < best[o];
      best[o] = select(better, value, best[o]);
      where[o] = select(better, lanes_at(at), where[o]);
    }
  });
  QEL_UNROLL for (int o = 0; o < Outputs; ++o) {
    simd::store(dst + o * pixel, best[o]);
    simd::store(kept + o * pixel, where[o]);
  }
}

template <int Side, int Outputs>
QEL_INLINE void mean(const window<Side, Outputs>& cells, V weight, const float* src, float* dst) {
  std::array<V, Outputs> sum;
  if constexpr (Side == 1) {
    QEL_UNROLL for (int o = 0; o < Outputs; ++o) sum[o] =
        simd::load(src + cells.first + o * cells.output_step);
  } else {
    sum.fill(V{});
    cells.for_each_cell([&](index cell) QEL_LAMBDA {
      QEL_UNROLL for (int o = 0; o < Outputs; ++o) sum[o] =
          cells.add_share(sum[o], simd::load(src + cell + o * cells.output_step), weight);
    });
  }
  QEL_UNROLL for (int o = 0; o < Outputs; ++o) simd::store(dst + o * pixel, sum[o]);
}

/// The indices are compared with the window's own cells, so that a stray one reaches nothing.
template <int Side>
QEL_INLINE void return_to_extreme(const window<Side>& cells, V gradient, indices where,
                                  float* diff_src) {
  cells.for_each_cell([&](index cell) QEL_LAMBDA {
    const V sum = simd::load(diff_src + cell);
    simd::store(diff_src + cell, select(where == lanes_at(cell), sum + gradient, sum));
  });
}

template <int Side>
QEL_INLINE void spread(const window<Side>& cells, V gradient, V weight, float* diff_src) {
  cells.for_each_cell([&](index cell) QEL_LAMBDA {
    simd::store(diff_src + cell, cells.add_share(simd::load(diff_src + cell), gradient, weight));
  });
}

/// A plane is one block of channels of one image.
class blocked_pooling : public dnn_pooling_primitive {
 public:
  using dnn_pooling_primitive::dnn_pooling_primitive;

  status run(resources<float> data) const {
    if (output().sizes.is_empty()) return QEL_DNN_SUCCESS;
    const window_axis &x = problem.axes[0], &y = problem.axes[1];
    dispatch_range<any_side, max_unrolled_side>(unrolled_side(x, y), [&](auto side) {
      parallel_for<float>(problem.src.sizes[3] * problem.src.sizes[4], [&](index plane) {
        if (problem.way == direction::forward)
          forward<side()>(plane, data);
        else
          backward<side()>(plane, data);
      });
    });
    return QEL_DNN_SUCCESS;
  }

 private:
  /// The side of the square windows that are unrolled where they lie wholly inside the source.
  /// Beyond the exact tilings, that changes no result where the side is 3, or where no sum is
  /// taken.
  index unrolled_side(const window_axis& x, const window_axis& y) const {
    if (is_unrolled(x, y)) return x.kernel;
    const bool square = x.kernel == y.kernel && x.kernel <= max_unrolled_side;
    return square && (x.kernel == 3 || problem.takes_extreme()) ? x.kernel : any_side;
  }

  /// Calls `body(window, index of the first output)` along one row of outputs: for up to `Group`
  /// outputs at a time where their windows are whole along the row, else for one. A short run at
  /// the end of the whole ones takes a group that goes over some outputs again.
  template <int Side, int Group, class Body>
  QEL_INLINE void for_each_output(index plane, index row, Body body) const {
    const window_axis x = problem.axes[0], y = problem.axes[1];
    const range rows = y.cells(row), whole = x.outputs_inside({0, x.kernel});
    const index first_cell = (plane * y.in + rows.begin) * x.in,
                first_output = (plane * y.out + row) * x.out, row_step = x.in * pixel;
    const bool fixed = Side != any_side && rows.size() == Side;
    const auto visit = [&]<int Outputs>(index column, constant<Outputs>) QEL_LAMBDA {
      const range columns = x.cells(column);
      const index first = (first_cell + columns.begin) * pixel,
                  at = (first_output + column) * pixel, step = x.stride * pixel;
      if (fixed && columns.size() == Side)
        body(window<Side, Outputs>{first, Side, Side, row_step, step}, at);
      else
        body(window<any_side, Outputs>{first, rows.size(), columns.size(), row_step, step}, at);
    };
    for (index column = 0; column < x.out;) {
      if (Group > 1 && whole.contains(column) && whole.size() >= Group) {
        visit(min(column, whole.end - Group), constant<Group>{});
        column = min(column + Group, whole.end);
      } else {
        visit(column++, constant<1>{});
      }
    }
  }

  template <int Side, int Outputs>
  QEL_INLINE V weight(const window<Side, Outputs>& cells) const {
    if constexpr (Side != any_side) return V(1.0f / (Side * Side));
    return V(1 / (float(problem.divisor(0, {0, cells.columns})) *
                  float(problem.divisor(1, {0, cells.rows}))));
  }

  template <int Side>
  void forward(index plane, resources<float> data) const {
    const float* src = data[QEL_DNN_SRC];
    float* dst = data[QEL_DNN_DST];
    auto* kept = data.as<std::int32_t>(QEL_DNN_WORKSPACE);
    const std::int32_t algorithm = problem.algorithm;
    constexpr index output_ahead = 1024;
    // Four outputs at a time keep four independent chains of compares or sums in flight.
    constexpr int group = 4;
    // The windows hop between rows, so the source is prefetched in memory order, at their pace.
    const window_axis &x = problem.axes[0], &y = problem.axes[1];
    const index lines_per_output = ceil_div(x.in * y.in, x.out * y.out);
    index ahead =
        (plane * y.in + min(y.kernel, y.in) + min(y.stride, y.in)) * x.in * simd::vector_bytes;
    for (index row = 0; row < y.out; ++row)
      for_each_output<Side, group>(
          plane, row,
          [&]<int S, int Outputs>(const window<S, Outputs>& cells, index at) QEL_LAMBDA {
            for (index line = 0; line < Outputs * lines_per_output;
                 ++line, ahead += simd::vector_bytes)
              simd::prefetch(src, ahead);
            QEL_UNROLL for (int o = 0; o < Outputs; ++o) {
              simd::prefetch_for_write(dst + at + o * pixel, output_ahead);
              if (kept) simd::prefetch_for_write(kept + at + o * pixel, output_ahead);
            }
            if (algorithm == QEL_DNN_POOLING_MAX)
              take_extreme<true>(cells, src, dst + at, kept + at);
            else if (algorithm == QEL_DNN_POOLING_MIN)
              take_extreme<false>(cells, src, dst + at, kept + at);
            else
              mean(cells, weight(cells), src, dst + at);
          });
  }

  /// Each row of the result is cleared just before the first windows reach it.
  template <int Side>
  void backward(index plane, resources<float> data) const {
    const float* diff_dst = data[QEL_DNN_DIFF_DST];
    float* diff_src = data[QEL_DNN_DIFF_SRC];
    const auto* kept = data.as<std::int32_t>(QEL_DNN_WORKSPACE);
    const window_axis& y = problem.axes[1];
    const index row_step = problem.axes[0].in * pixel;
    for (index row = 0, cleared = 0; row < y.out; ++row) {
      const index reached = row == y.out - 1 ? y.in : min(y.input(row, y.kernel), y.in);
      for (; cleared < reached; ++cleared)
        std::fill_n(diff_src + (plane * y.in + cleared) * row_step, row_step, 0.0f);
      for_each_output<Side, 1>(plane, row, [&](const auto& cells, index at) QEL_LAMBDA {
        const V gradient = simd::load(diff_dst + at);
        if (kept)
          return_to_extreme(cells, gradient, simd::load(kept + at), diff_src);
        else
          spread(cells, gradient, weight(cells), diff_src);
      });
    }
  }
};

}  // namespace

status create_blocked_pooling(dnn_primitive** out, const pooling_problem& problem) {
  constexpr std::uint64_t index_limit = std::numeric_limits<std::int32_t>::max();
  if (!is_vector_blocked<float>(problem.src) ||
      max(problem.src.span(), problem.dst.span()) > index_limit)
    return QEL_DNN_UNSUPPORTED;
  return create<blocked_pooling>(out, problem);
}

}  // namespace qel::dnn

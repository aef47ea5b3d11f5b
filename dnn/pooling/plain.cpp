// Pooling on plain layouts of any dimension count. The forward pass takes a vector of neighbouring
// outputs at a time where their windows are whole, and single outputs at the ends of a row.
//
// The workspace holds the offset of each extreme within its plane: one channel of one image.
#include "dnn/pooling/pooling.h"
#include "dnn/rows.h"
#include "dnn/threads.h"

namespace qel::dnn {
namespace {

/// Stands for the place of an extreme whose window begins past the end of the input.
constexpr index no_cell = -1;

/// A box of cells within a plane of the source.
class window {
 public:
  /// The window of the first output in a row of the plane.
  window(const pooling_problem& problem, index row) : problem_(problem) {
    move_to(0);
    for (index d = 1; d < problem.spatial; row /= problem.axes[d++].out)
      cells_[d] = problem.axes[d].cells(row % problem.axes[d].out);
  }

  /// The whole plane.
  explicit window(const pooling_problem& problem) : problem_(problem) {
    for (index d = 0; d < problem.spatial; ++d) cells_[d] = {0, problem.axes[d].in};
  }

  void move_to(index column) { cells_[0] = problem_.axes[0].cells(column); }

  /// The place in its row of the first cell.
  index first_x() const { return cells_[0].begin; }

  /// An empty window in the leading padding still has the cell nearest to it.
  index first_cell() const {
    index offset = 0;
    for (index d = 0; d < problem_.spatial; ++d) {
      if (cells_[d].begin >= problem_.axes[d].in) return no_cell;
      offset += cells_[d].begin * problem_.src.strides[d];
    }
    return offset;
  }

  index divisor() const {
    index product = 1;
    for (index d = 0; d < problem_.spatial; ++d) product *= problem_.divisor(d, cells_[d]);
    return product;
  }

  /// The cells of a row of the plane.
  index row_length() const { return problem_.axes[0].in; }

  /// Calls `visit(offset)`, or `visit(offset, x)` with x the cell's place in its row, with
  /// dimension 0 running fastest.
  template <class Visit>
  QEL_INLINE void for_each_cell(Visit visit) const {
    const dimension_list& strides = problem_.src.strides;
    index slices = 1;
    for (index d = 2; d < problem_.spatial; ++d) slices *= cells_[d].size();
    for (index slice = 0; slice < slices; ++slice) {
      index offset = 0;
      for (index d = 2, rest = slice; d < problem_.spatial; rest /= cells_[d++].size())
        offset += (cells_[d].begin + rest % cells_[d].size()) * strides[d];
      for (index y = cells_[1].begin; y < cells_[1].end; ++y)
        for (index x = cells_[0].begin; x < cells_[0].end; ++x)
          if constexpr (std::is_invocable_v<Visit, index, index>)
            visit(offset + y * strides[1] + x * strides[0], x);
          else
            visit(offset + y * strides[1] + x * strides[0]);
    }
  }

 private:
  const pooling_problem& problem_;
  std::array<range, max_dimensions> cells_;
};

/// The windows of `count` neighbouring outputs, `step` apart in the plane. A `Step` of 1 or 2
/// says that the group is a whole vector of outputs with windows that many cells apart, whose cells
/// are then one or two plain loads away; a `Step` of -1, that it is a single output.
template <class T, index Step = 0>
struct window_group {
  using V = simd::vec<T>;

  const window& first;
  const T* plane;
  index step, count;

  /// Of the cell at `x` in its row, and its neighbours.
  QEL_INLINE V load(index cell, index x) const {
    constexpr index full = V::lanes;
    if constexpr (Step < 0) {
      return V(plane[cell]);
    } else if constexpr (Step == 1) {
      return simd::load(plane + cell);
    } else if constexpr (Step == 2) {
      // The last lane needs the cell before the end of two vectors; whether the end itself is in
      // the row decides whether the second load needs a mask.
      const V high = x + 2 * full <= first.row_length()
                         ? simd::load(plane + cell + full)
                         : simd::load(plane + cell + full, simd::up_to<T>(full - 1));
      return simd::unzip(simd::load(plane + cell), high)[0];
    } else {
      return load_every(plane + cell, step, simd::first<T>(count));
    }
  }

  /// Of the outputs of the group, from the first lanes of `v`.
  template <class U>
  QEL_INLINE void store(U* to, simd::vec<U> v, index lane = 0) const {
    if constexpr (Step < 0)
      *to = v[0];
    else if constexpr (Step > 0)
      simd::store(to, v);
    else
      simd::store(to, v, simd::up_to<U>(count - lane));
  }

  void mean(T* dst) const {
    const V weight(1 / T(first.divisor()));
    V sum{};
    first.for_each_cell([&](index cell, index x) QEL_LAMBDA { sum += load(cell, x) * weight; });
    store(dst, sum);
  }

  /// The first cell stands until a strictly better one comes, so a NaN counts only there.
  template <bool largest>
  QEL_INLINE void extreme(T* dst, index* kept) const {
    using places = simd::vec<index>;
    constexpr int parts = Step < 0 ? 1 : V::lanes / places::lanes;
    const index start = first.first_cell();
    V best = start == no_cell ? V{} : load(start, first.first_x());
    std::array<places, parts> where;
    where.fill(places(start));
    first.for_each_cell([&](index cell, index x) QEL_LAMBDA {
      const V value = load(cell, x);
      const simd::mask<T> better = largest ? value > best : value < best;
      best = select(better, value, best);
      QEL_UNROLL for (int p = 0; p < parts; ++p) where[p] =
          select(simd::mask<index>::of(better.bits >> p * places::lanes), places(cell), where[p]);
    });
    store(dst, best);
    QEL_UNROLL for (int p = 0; p < parts; ++p) {
      const index lane = p * places::lanes;
      const places shift =
          (simd::iota<index>() + places(lane)) * places(start == no_cell ? 0 : step);
      store(kept + lane, where[p] + shift, lane);
    }
  }
};

template <class T>
class plain_pooling : public dnn_pooling_primitive {
 public:
  explicit plain_pooling(const pooling_problem& checked) : dnn_pooling_primitive(checked) {
    for (index d = 1; d < problem.spatial; ++d) rows_ *= problem.axes[d].out;
  }

  status run(resources<T> data) const {
    const index last = problem.src.ndims() - 1;
    const index planes = problem.src.sizes[last - 1] * problem.src.sizes[last];
    index* kept = data.template as<index>(QEL_DNN_WORKSPACE);
    if (problem.way == direction::forward)
      parallel_for<T>(planes * rows_, [&](index row) {
        const index at = row * problem.axes[0].out;
        forward_row(row % rows_, data[QEL_DNN_SRC] + plane_offset(row / rows_),
                    data[QEL_DNN_DST] + at, kept + at);
      });
    else
      parallel_for<T>(planes, [&](index plane) {
        const index at = plane * rows_ * problem.axes[0].out;
        backward_plane(data[QEL_DNN_DIFF_DST] + at, kept + at,
                       data[QEL_DNN_DIFF_SRC] + plane_offset(plane));
      });
    return QEL_DNN_SUCCESS;
  }

 private:
  index plane_offset(index plane) const {
    const index channel = problem.src.ndims() - 2, count = problem.src.sizes[channel];
    return plane % count * problem.src.strides[channel] +
           plane / count * problem.src.strides[channel + 1];
  }

  void forward_row(index row, const T* plane, T* dst, index* kept) const {
    const window_axis& x = problem.axes[0];
    const range whole = x.outputs_inside({0, max<index>(x.kernel, 1)});
    window cells(problem, row);
    const bool plain_loads = x.stride * problem.src.strides[0] <= 2;
    for (index column = 0, count; column < x.out; column += count) {
      count = whole.contains(column) ? min(whole.end - column, channel_block<T>) : 1;
      // A short run of whole windows at the end takes a whole vector of plain loads that goes
      // over some outputs again, with the same results.
      const bool again =
          count > 1 && count < channel_block<T> && whole.size() >= channel_block<T> && plain_loads;
      const index first = again ? whole.end - channel_block<T> : column,
                  outputs = again ? channel_block<T> : count;
      cells.move_to(first);
      const index step = outputs == 1 ? 1 : x.stride * problem.src.strides[0];
      const auto pool = [&]<index Step>(std::integral_constant<index, Step>) {
        const window_group<T, Step> group{cells, plane, step, outputs};
        if (problem.algorithm == QEL_DNN_POOLING_MAX)
          group.template extreme<true>(dst + first, kept + first);
        else if (problem.takes_extreme())
          group.template extreme<false>(dst + first, kept + first);
        else
          group.mean(dst + first);
      };
      if (outputs == 1)
        pool(std::integral_constant<index, -1>{});
      else if (outputs == channel_block<T> && step == 1)
        pool(std::integral_constant<index, 1>{});
      else if (outputs == channel_block<T> && step == 2)
        pool(std::integral_constant<index, 2>{});
      else
        pool(std::integral_constant<index, 0>{});
    }
  }

  void backward_plane(const T* diff_dst, const index* kept, T* diff_src) const {
    const index columns = problem.axes[0].out;
    window(problem).for_each_cell([=](index cell) { diff_src[cell] = 0; });
    if (problem.takes_extreme()) {
      for (index i = 0; i < rows_ * columns; ++i)
        if (kept[i] != no_cell) diff_src[kept[i]] += diff_dst[i];
      return;
    }
    for (index row = 0; row < rows_; ++row) {
      window cells(problem, row);
      for (index column = 0; column < columns; ++column) {
        cells.move_to(column);
        const T share = diff_dst[row * columns + column] / T(cells.divisor());
        cells.for_each_cell([=](index cell) { diff_src[cell] += share; });
      }
    }
  }

  index rows_ = 1;  ///< Of outputs in a plane.
};

}  // namespace

template <class T>
status create_plain_pooling(dnn_primitive** out, const pooling_problem& problem) {
  return create<plain_pooling<T>>(out, problem);
}

template status create_plain_pooling<float>(dnn_primitive**, const pooling_problem&);
template status create_plain_pooling<double>(dnn_primitive**, const pooling_problem&);

}  // namespace qel::dnn

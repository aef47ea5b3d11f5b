// Pooling on plain layouts of any dimension count. The forward pass takes a vector of neighbouring
// outputs at a time where their windows are whole, and single outputs at the ends of a row.
//
// The workspace holds the offset of each extreme within its plane: one channel of one image.
#include "dnn/pooling/pooling.h"
#include "dnn/rows.h"
#include "dnn/threads.h"
#include "support/dispatch.h"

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
    if (problem.spatial == 2) {
      cells_[1] = problem.axes[1].cells(row);
      return;
    }
    for (index d = 1; d < problem.spatial; row /= problem.axes[d++].out)
      cells_[d] = problem.axes[d].cells(row % problem.axes[d].out);
  }

  /// The whole plane.
  explicit window(const pooling_problem& problem) : problem_(problem) {
    for (index d = 0; d < problem.spatial; ++d) cells_[d] = {0, problem.axes[d].in};
  }

  void move_to(index column) { cells_[0] = problem_.axes[0].cells(column); }

  /// From a row of the source to the next.
  index down() const { return problem_.src.strides[1]; }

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

  /// Calls `visit(offset)` with the offset of the first cell of each row of the window, the rows
  /// in order.
  template <class Visit>
  QEL_INLINE void for_each_row(Visit visit) const {
    const dimension_list& strides = problem_.src.strides;
    index slices = 1;
    for (index d = 2; d < problem_.spatial; ++d) slices *= cells_[d].size();
    for (index slice = 0; slice < slices; ++slice) {
      index offset = 0;
      for (index d = 2, rest = slice; d < problem_.spatial; rest /= cells_[d++].size())
        offset += (cells_[d].begin + rest % cells_[d].size()) * strides[d];
      const index down = strides[1];
      const range rows = cells_[1];
      for (index y = rows.begin; y < rows.end; ++y)
        visit(offset + y * down + cells_[0].begin * strides[0]);
    }
  }

  /// Calls `visit(offset)` for each cell, with dimension 0 running fastest.
  template <class Visit>
  QEL_INLINE void for_each_cell(Visit visit) const {
    const index across = problem_.src.strides[0];
    for_each_row([&](index start) QEL_LAMBDA {
      for (index x = 0, cell = start; x < cells_[0].size(); ++x, cell += across) visit(cell);
    });
  }

 private:
  const pooling_problem& problem_;
  std::array<range, max_dimensions> cells_;
};

/// The windows of `count` neighbouring outputs, `step` apart in the plane. A `Step` of 1 or 2
/// says that the group is a whole vector of outputs with windows that many cells apart, whose cells
/// are then one or two plain loads away; a `Step` of -1, that it is a single output.
///
/// `Groups` whole vectors of outputs of one row, the later ones `columns` outputs after the first,
/// are reduced side by side, each in its own order: their chains of compares then overlap.
///
/// `Three` says that the windows are three neighbouring cells wide and two apart: a row of a
/// vector's windows is then two plain loads and one element. There `clipped` says that the
/// window of the last output of the last group ends a cell early, at the end of the row.
template <class T, index Step = 0, int Groups = 1, bool Three = false>
struct window_group {
  using V = simd::vec<T>;

  const window& first;
  const T* plane;
  index step, count;
  std::array<index, Groups> columns{};
  bool clipped = false;
  /// With `Three`, the window of the outputs `below` places further on in the destination, whose
  /// first row is the last of the windows of `first`: both rows of outputs are then taken at once.
  const window* second = nullptr;
  index below = 0;

  /// Of the cell and its neighbours.
  QEL_INLINE V load(index cell) const {
    constexpr index full = V::lanes;
    if constexpr (Step < 0) {
      return V(plane[cell]);
    } else if constexpr (Step == 1) {
      return simd::load(plane + cell);
    } else if constexpr (Step == 2) {
      // The last lane needs the cell before the end of two vectors, so the second load leaves
      // the end out, and never reaches past the row.
      const V high = simd::load(plane + cell + full, simd::up_to<T>(full - 1));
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
    std::array<V, Groups> sum{};
    first.for_each_cell([&](index cell) QEL_LAMBDA {
      QEL_UNROLL for (int g = 0; g < Groups; ++g) sum[g] += load(cell + columns[g] * step) * weight;
    });
    QEL_UNROLL for (int g = 0; g < Groups; ++g) store(dst + columns[g], sum[g]);
  }

  template <bool largest>
  QEL_INLINE void extreme_pair(T* dst, index* kept, index start) const;

  /// A cell of three-wide windows, `from_start` past their first, in the lanes `inside`: the held
  /// extreme stands on ties and NaNs, and its place, in 32 bits, moves only to a strictly better
  /// one.
  template <bool largest>
  QEL_INLINE static void take_nearer(V& best, simd::vec<std::int32_t>& near, V value,
                                     index from_start, simd::mask<T> inside) {
    const simd::mask<T> better = (largest ? value > best : value < best) & inside;
    if (inside.bits != simd::up_to<T>(V::lanes).bits) value = select(inside, value, best);
    best = largest ? max(value, best) : min(value, best);
    near = select(simd::mask<std::int32_t>::of(better.bits),
                  simd::vec<std::int32_t>(std::int32_t(from_start)), near);
  }

  /// The first cell stands until a strictly better one comes, so a NaN counts only there.
  template <bool largest>
  QEL_INLINE void extreme(T* dst, index* kept) const {
    using places = simd::vec<index>;
    constexpr int parts = Step < 0 ? 1 : V::lanes / places::lanes;
    const index start = first.first_cell();
    std::array<index, Groups> shift;
    QEL_UNROLL for (int g = 0; g < Groups; ++g) { shift[g] = columns[g] * step; }
    std::array<V, Groups> best;
    std::array<std::array<places, parts>, Groups> where;
    QEL_UNROLL for (int g = 0; g < Groups; ++g) {
      best[g] = start == no_cell ? V{} : load(start + shift[g]);
      where[g].fill(places(start + shift[g]));
    }
    const auto take = [&](int g, V value, index cell) QEL_LAMBDA {
      // max and min give their second operand on ties and NaNs: the held value stands there.
      const simd::mask<T> better = largest ? value > best[g] : value < best[g];
      best[g] = largest ? max(value, best[g]) : min(value, best[g]);
      QEL_UNROLL for (int p = 0; p < parts; ++p) where[g][p] = select(
          simd::mask<index>::of(better.bits >> p * places::lanes), places(cell), where[g][p]);
    };
    // Three-wide windows carry the places of their extremes from the first cell, in 32 bits.
    using near_places = simd::vec<std::int32_t>;
    std::array<near_places, Groups> near{};
    const simd::mask<T> every = simd::up_to<T>(V::lanes);
    if constexpr (Three) {
      if (second) return extreme_pair<largest>(dst, kept, start);
      // Cells 0 and 1 of the windows are the even and odd elements of two vectors, and cell 2
      // the even ones moved down a lane, with the element after them.
      first.for_each_row([&](index row) QEL_LAMBDA {
        QEL_UNROLL for (int g = 0; g < Groups; ++g) {
          const T* p = plane + row + shift[g];
          const auto [even, odd] = simd::unzip(simd::load(p), simd::load(p + V::lanes));
          // The element after a clipped window lies past the row, and is not read.
          const bool short_end = clipped && g == Groups - 1;
          const V after = short_end ? V{} : V(p[2 * V::lanes]);
          const V next = simd::shuffle(even, after, [](int i) { return i + 1; });
          take_nearer<largest>(best[g], near[g], even, row - start, every);
          take_nearer<largest>(best[g], near[g], odd, row - start + 1, every);
          take_nearer<largest>(best[g], near[g], next, row - start + 2,
                               short_end ? simd::up_to<T>(V::lanes - 1) : every);
        }
      });
      QEL_UNROLL for (int g = 0; g < Groups; ++g) for_each_constant<parts>(
          [&](auto p) QEL_LAMBDA { where[g][p] = where[g][p] + simd::widen<p()>(near[g]); });
    } else {
      first.for_each_cell([&](index cell) QEL_LAMBDA {
        QEL_UNROLL for (int g = 0; g < Groups; ++g) take(g, load(cell + shift[g]), cell + shift[g]);
      });
    }
    QEL_UNROLL for (int g = 0; g < Groups; ++g) {
      store(dst + columns[g], best[g]);
      QEL_UNROLL for (int p = 0; p < parts; ++p) {
        const index lane = p * places::lanes;
        // A single output has one lane, and whole vectors of outputs a first cell and a known
        // step, which spare the multiplication of 64-bit lanes.
        const places lanes = simd::iota<index>() + places(lane);
        places shift_of_lane{};
        if constexpr (Step == 1)
          shift_of_lane = lanes;
        else if constexpr (Step == 2)
          shift_of_lane = lanes + lanes;
        else if constexpr (Step == 0)
          shift_of_lane = lanes * places(start == no_cell ? 0 : step);
        store(kept + columns[g] + lane, where[g][p] + shift_of_lane, lane);
      }
    }
  }
};

template <class T, index Step, int Groups, bool Three>
template <bool largest>
QEL_INLINE void window_group<T, Step, Groups, Three>::extreme_pair(T* dst, index* kept,
                                                                   index start) const {
  // Output row 0 takes window rows 0 to 2, and row 1 rows 2 to 4, each of its rows in order: the
  // middle one is loaded once for both. Each output's first cell is where it begins, and so is
  // not taken again.
  using near_places = simd::vec<std::int32_t>;
  using places = simd::vec<index>;
  constexpr int parts = V::lanes / places::lanes;
  const index across = first.down(), down = 2 * across;
  std::array<V, 2 * Groups> best;
  std::array<near_places, 2 * Groups> near{};
  const simd::mask<T> every = simd::up_to<T>(V::lanes);
  QEL_UNROLL for (int r = 0; r < 5; ++r) {
    QEL_UNROLL for (int g = 0; g < Groups; ++g) {
      const T* p = plane + start + r * across + columns[g] * step;
      const auto [even, odd] = simd::unzip(simd::load(p), simd::load(p + V::lanes));
      const bool short_end = clipped && g == Groups - 1;
      const V after = short_end ? V{} : V(p[2 * V::lanes]);
      const V next = simd::shuffle(even, after, [](int i) { return i + 1; });
      const simd::mask<T> last = short_end ? simd::up_to<T>(V::lanes - 1) : every;
      QEL_UNROLL for (int half = 0; half < 2; ++half) {
        const int row = r - 2 * half, o = half * Groups + g;
        if (row < 0 || row > 2) continue;
        const index at = row * across;
        if (row == 0)
          best[o] = even;
        else
          take_nearer<largest>(best[o], near[o], even, at, every);
        take_nearer<largest>(best[o], near[o], odd, at + 1, every);
        take_nearer<largest>(best[o], near[o], next, at + 2, last);
      }
    }
  }
  QEL_UNROLL for (int half = 0; half < 2; ++half) QEL_UNROLL for (int g = 0; g < Groups; ++g) {
    const int o = half * Groups + g;
    const index shift = columns[g] * step, at = columns[g] + half * below;
    store(dst + at, best[o]);
    for_each_constant<parts>([&](auto p) QEL_LAMBDA {
      const places lanes = simd::iota<index>() + places(p() * places::lanes);
      store(kept + at + p() * places::lanes,
            places(start + half * down + shift) + simd::widen<p()>(near[o]) + lanes + lanes);
    });
  }
}

template <class T>
class plain_pooling : public dnn_pooling_primitive {
 public:
  explicit plain_pooling(const pooling_problem& checked)
      : dnn_pooling_primitive(checked),
        whole_(problem.axes[0].outputs_inside({0, max<index>(problem.axes[0].kernel, 1)})) {
    for (index d = 1; d < problem.spatial; ++d) rows_ *= problem.axes[d].out;
    // The stride of a dimension without cells may be any: it adds nothing.
    index reach = 0;
    for (index d = 0; d < problem.spatial; ++d)
      reach += max<index>(min(problem.axes[d].kernel, problem.axes[d].in) - 1, 0) *
               problem.src.strides[d];
    near_reach_ = reach <= std::numeric_limits<std::int32_t>::max();
    const window_axis &x = problem.axes[0], &y = problem.axes[1];
    pairs_ = problem.spatial == 2 && problem.takes_extreme() && near_reach_ &&
             problem.src.strides[0] == 1 && x.kernel == 3 && x.stride == 2 && y.kernel == 3 &&
             y.stride == 2 && whole_.size() >= channel_block<T>;
  }

  status run(resources<T> data) const {
    // An output without a cell leaves nothing to do, however many planes it has; their count may
    // not even fit an index.
    if (output().sizes.is_empty()) return QEL_DNN_SUCCESS;
    const index last = problem.src.ndims() - 1;
    const index planes = problem.src.sizes[last - 1] * problem.src.sizes[last];
    index* kept = data.template as<index>(QEL_DNN_WORKSPACE);
    // A share's rows are taken a plane at a time, with no division a row.
    if (problem.way == direction::forward)
      in_parallel<T>([&](worker self) {
        const range mine = self.share(planes * rows_);
        for (index item = mine.begin; item < mine.end;) {
          const index plane = item / rows_, row = item % rows_,
                      count = min(rows_ - row, mine.end - item);
          const index at = item * problem.axes[0].out;
          forward_rows({row, row + count}, data[QEL_DNN_SRC] + plane_offset(plane),
                       data[QEL_DNN_DST] + at, kept + at);
          item += count;
        }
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

  /// The rows of outputs of a plane from `rows.begin` on, to `dst` and `kept` on.
  void forward_rows(range rows, const T* plane, T* dst, index* kept) const {
    const index columns = problem.axes[0].out;
    const window_axis& y = problem.axes[1];
    for (index row = rows.begin; row < rows.end; ++row, dst += columns, kept += columns) {
      // Two rows of outputs whose whole windows share a row of the source are taken together.
      if (pairs_ && row + 1 < rows.end && y.cells(row).size() == 3 &&
          y.cells(row + 1).size() == 3) {
        forward_row(row, plane, dst, kept, rows_of_vectors::two);
        ++row, dst += columns, kept += columns;
        forward_row(row, plane, dst, kept, rows_of_vectors::none);
      } else {
        forward_row(row, plane, dst, kept, rows_of_vectors::one);
      }
    }
  }

  /// How many rows of outputs the whole vectors of outputs of a row are taken for.
  enum class rows_of_vectors { none, one, two };

  QEL_INLINE void forward_row(index row, const T* plane, T* dst, index* kept,
                              rows_of_vectors vector_rows) const {
    const window_axis& x = problem.axes[0];
    const range whole = whole_;
    window cells(problem, row), next(problem, row + 1);
    // Only outputs with whole windows are taken together, and with two of those the stride lies
    // within the row: the step then fits an index, which it need not for a lone window.
    const index step = whole.size() > 1 ? x.stride * problem.src.strides[0] : 0;
    const bool plain_loads = step <= 2;
    const auto pool = [&]<index Step, int Groups, bool Three>(
                          window_group<T, Step, Groups, Three> group, index first) QEL_LAMBDA {
      cells.move_to(first);
      next.move_to(first);
      if (problem.algorithm == QEL_DNN_POOLING_MAX)
        group.template extreme<true>(dst + first, kept + first);
      else if (problem.takes_extreme())
        group.template extreme<false>(dst + first, kept + first);
      else
        group.mean(dst + first);
    };
    // A run of whole windows as long as a vector at least is taken by whole vectors of outputs,
    // two at a time, the last of which may go over some outputs again with the same results.
    const bool vectors = plain_loads && whole.size() >= channel_block<T>;
    for (index column = 0, count; column < x.out; column += count) {
      if (vectors && column == whole.begin) {
        const auto pair = [&]<index Step, bool Three>(constant<Step>, constant<Three>) QEL_LAMBDA {
          using two = window_group<T, Step, 2, Three>;
          // A last window two cells wide at the end of the row joins the last vector.
          const bool clip = Three && x.out == whole.end + 1 && x.cells(whole.end).size() == 2;
          const index end = clip ? x.out : whole.end, last = end - channel_block<T>;
          if (vector_rows == rows_of_vectors::none) return end;
          const window* below = vector_rows == rows_of_vectors::two ? &next : nullptr;
          index first = whole.begin;
          for (; first + channel_block<T> < last; first += 2 * channel_block<T>)
            pool(two{cells,
                     plane,
                     step,
                     channel_block<T>,
                     {0, channel_block<T>},
                     false,
                     below,
                     x.out},
                 first);
          if (first < last)
            pool(two{cells, plane, step, channel_block<T>, {0, last - first}, clip, below, x.out},
                 first);
          else
            pool(
                window_group<T, Step, 1, Three>{
                    cells, plane, step, channel_block<T>, {0}, clip, below, x.out},
                last);
          return end;
        };
        index end;
        if (step == 1)
          end = pair(constant<index(1)>{}, constant<false>{});
        else if (x.kernel == 3 && x.stride == 2 && problem.takes_extreme() && near_reach_)
          end = pair(constant<index(2)>{}, constant<true>{});
        else
          end = pair(constant<index(2)>{}, constant<false>{});
        count = end - column;
        continue;
      }
      count = whole.contains(column) ? min(whole.end - column, channel_block<T>) : 1;
      // A short run of whole windows at the end takes a whole vector of plain loads that goes
      // over some outputs again, with the same results.
      const bool again =
          count > 1 && count < channel_block<T> && whole.size() >= channel_block<T> && plain_loads;
      const index first = again ? whole.end - channel_block<T> : column,
                  outputs = again ? channel_block<T> : count;
      const index group_step = outputs == 1 ? 1 : step;
      if (outputs == 1)
        pool(window_group<T, -1>{cells, plane, group_step, outputs}, first);
      else if (outputs == channel_block<T> && group_step == 1)
        pool(window_group<T, 1>{cells, plane, group_step, outputs}, first);
      else if (outputs == channel_block<T> && group_step == 2)
        pool(window_group<T, 2>{cells, plane, group_step, outputs}, first);
      else
        pool(window_group<T, 0>{cells, plane, group_step, outputs}, first);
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

  range whole_;      ///< The outputs whose windows are whole along a row.
  index rows_ = 1;   ///< Of outputs in a plane.
  bool near_reach_;  ///< Whether the cells of a window lie within 32 bits of its first.
  bool pairs_;       ///< Whether rows of outputs may be taken in pairs, on the three-wide road.
};

}  // namespace

template <class T>
status create_plain_pooling(dnn_primitive** out, const pooling_problem& problem) {
  return create<plain_pooling<T>>(out, problem);
}

template status create_plain_pooling<float>(dnn_primitive**, const pooling_problem&);
template status create_plain_pooling<double>(dnn_primitive**, const pooling_problem&);

}  // namespace qel::dnn

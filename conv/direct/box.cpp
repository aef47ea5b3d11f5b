// Direct sums in two dimensions or more. Dimension 0 is a row, dimensions 0 and 1 are a plane, and
// the others count the layers.
//
// Four rows of outputs form a group. Over the rows of a that they have in common, each output is
// one chain through all layers. The rows that only some have, and all rows of an output without a
// group, are summed plane by plane.
#include "conv/direct/correlation.h"
#include "conv/direct/sums.h"

namespace qel::conv {
namespace {

/// The orders of a long row: when both operands step by 1, and when they do not.
template <class T, class A>
constexpr sum_order unit_row_order =
    (std::is_same_v<T, float> ? order::pair_masked : order::pair_scalar).at_unit_steps();
template <class T, class A>
constexpr sum_order strided_row_order = std::is_same_v<T, A> ? order::even_odd : order::pair_scalar;

/// The running sum of a plane, after one more row.
template <class T, class A, sum_order Order>
A add_row(const factors<T>& f, index count, A sum) {
  constexpr sum_order led = Order.led_by(b_leads<T, A>);
  if (count <= short_sum_terms) return chain_sum<led.end_lead>(f, count, sum);
  if constexpr (Order.schedule.rest == sum_rest::scalar)
    return ordered_sum<led>(f, count, sum);
  else
    return ordered_sum<led>(f, count, A{}) + sum;
}

template <class T, class A>
class box_kernel {
 public:
  explicit box_kernel(const correlation<T>& work)
      : a_(work.a), b_(work.b), z_(work.z), axes_(work.axes) {}

  /// All outputs, in the dimensions up to d.
  void run(int d) const {
    if (d == 1) return output_plane();
    for (index k = 0; k < z_.shape[d]; ++k) {
      const range terms = axes_[d].terms(k);
      box_kernel inner = *this;
      inner.a_.origin += terms.begin * a_.stride[d];
      inner.b_.origin += (terms.begin + axes_[d].lag(k)) * b_.stride[d];
      inner.z_.origin += k * z_.stride[d];
      inner.a_.shape[d] = terms.size();
      inner.run(d - 1);
    }
  }

 private:
  using V = simd::vec<A>;
  /// The sums of a group's outputs, in as many columns as a vector has lanes.
  using tile = A[group_size][V::lanes];

  void output_plane() const {
    for (index first = 0; first < z_.shape[1]; first += group_size) {
      const index end = min(first + group_size, z_.shape[1]);
      const range common = axes_[1].common(first, end - 1);
      if (end - first == group_size && !common.empty()) {
        for (index column = 0; column < z_.shape[0]; column += V::lanes)
          output_tile({column, min(column + V::lanes, z_.shape[0])}, first, common);
      } else {
        for (index row = first; row < end; ++row)
          for (index column = 0; column < z_.shape[0]; ++column)
            output(column, row)[0] = convert<T>(add_planes(column, row, axes_[1].terms(row), A{}));
      }
    }
  }

  void output_tile(range columns, index first, range common) const {
    alignas(V) tile sums{};
    if (b_.stride[0] == 1 && axes_[0].decimation == 1 && columns.size() > 1)
      chain_side_by_side(columns, first, common, sums);
    else
      chain_one_by_one(columns, first, common, sums);

    for (int m = 0; m < group_size; ++m) {
      const index row = first + m;
      for (const range extra : {axes_[1].head(row, common), axes_[1].tail(row, common)})
        for (index l = 0; l < columns.size() && !extra.empty(); ++l)
          sums[m][l] = add_planes(columns.begin + l, row, extra, sums[m][l]);
      store_as(output(columns.begin, row), simd::load(sums[m]), simd::first<A>(columns.size()));
    }
  }

  void chain_one_by_one(range columns, index first, range common, tile& sums) const {
    for (index column = columns.begin; column < columns.end; ++column) {
      const auto step = [](index, const T* a, const T* b, A sum)
                            QEL_LAMBDA { return add_product(convert<A>(*a), convert<A>(*b), sum); };
      const auto chains = chain<A>(column, axes_[0].terms(column), first, common, step);
      for (int m = 0; m < group_size; ++m) sums[m][column - columns.begin] = chains[m];
    }
  }

  /// Neighbouring columns read neighbouring elements of b, so each lane can run the chain of one.
  void chain_side_by_side(range columns, index first, range common, tile& sums) const {
    const axis& across = axes_[0];
    const range any_has{across.terms(columns.end - 1).begin, across.terms(columns.begin).end};
    const auto run_with = [&](auto lanes_at) QEL_LAMBDA {
      const auto step = [=](index j, const T* a, const T* b, V sum) QEL_LAMBDA {
        const auto lanes = lanes_at(j);
        const V factor = simd::broadcast(convert<A>(*a));
        return select(lanes, add_product(factor, load_as<A>(b, lanes), sum), sum);
      };
      const auto chains = chain<V>(columns.begin, any_has, first, common, step);
      QEL_UNROLL for (int m = 0; m < group_size; ++m) simd::store(sums[m], chains[m]);
    };
    const range all_have = across.common(columns.begin, columns.end - 1);
    if (columns.size() == V::lanes && all_have.size() == any_has.size())
      return run_with([](index) QEL_LAMBDA { return simd::whole{}; });
    run_with([lag = across.lag(columns.begin), size = across.b_size, columns](index j) QEL_LAMBDA {
      return simd::up_to<A>(min(columns.size(), size - lag - j)) & !simd::up_to<A>(-lag - j);
    });
  }

  /// Four chains of `sum = step(j, a, b, sum)`, for the outputs of a column from row `first` on.
  template <class Sum, class Step>
  QEL_INLINE auto chain(index column, range terms, index first, range rows, Step step) const {
    const index gap = axes_[1].decimation * b_.stride[1];
    std::array<Sum, group_size> sums{};
    for_each_layer(column, first, [&](index a_at, index b_at) QEL_LAMBDA {
      for (index i = rows.begin; i < rows.end; ++i) {
        const factors<T> f = row_of_terms(a_at, b_at, terms.begin, i);
        for (index t = 0; t < terms.size(); ++t) {
          QEL_UNROLL for (int m = 0; m < group_size; ++m) {
            sums[m] = step(terms.begin + t, &f.a[t], &f.b[t] + m * gap, sums[m]);
          }
        }
      }
    });
    return sums;
  }

  /// Adds to one output's `sum`, for each layer, the sum over some rows of a.
  A add_planes(index column, index row, range rows, A sum) const {
    const auto add = a_.stride[0] == 1 && b_.stride[0] == 1
                         ? add_row<T, A, unit_row_order<T, A>>
                         : add_row<T, A, strided_row_order<T, A>>;
    const range terms = axes_[0].terms(column);
    for_each_layer(column, row, [&](index a_at, index b_at) {
      A plane{};
      for (index i = rows.begin; i < rows.end; ++i)
        plane = add(row_of_terms(a_at, b_at, terms.begin, i), terms.size(), plane);
      sum += plane;
    });
    return sum;
  }

  /// Calls `body` with the offsets in a and b of the term (0, 0) of one output, in each layer.
  template <class Body>
  QEL_INLINE void for_each_layer(index column, index row, Body body) const {
    index a_at = 0, b_at = axes_[0].lag(column) * b_.stride[0] + axes_[1].lag(row) * b_.stride[1];
    for (extents layer{};;) {
      body(a_at, b_at);
      int d = 2;
      for (; d < a_.rank && layer[d] + 1 == a_.shape[d]; layer[d++] = 0) {
        a_at -= layer[d] * a_.stride[d];
        b_at -= layer[d] * b_.stride[d];
      }
      if (d == a_.rank) return;
      ++layer[d];
      a_at += a_.stride[d];
      b_at += b_.stride[d];
    }
  }

  /// The terms from (j, i) on, in the layer at the given offsets.
  QEL_INLINE factors<T> row_of_terms(index a_at, index b_at, index j, index i) const {
    return {{a_.origin + (a_at + j * a_.stride[0] + i * a_.stride[1]), a_.stride[0]},
            {b_.origin + (b_at + j * b_.stride[0] + i * b_.stride[1]), b_.stride[0]}};
  }

  strided<T> output(index column, index row) const {
    return {z_.origin + column * z_.stride[0] + row * z_.stride[1], z_.stride[0]};
  }

  /// Above the dimensions that are left to run, these are narrowed to one output and its terms.
  box<const T> a_, b_;
  box<T> z_;
  const std::array<axis, conv_max_rank>& axes_;
};

}  // namespace

template <class T, class A>
void correlate_box(const correlation<T>& work) {
  box_kernel<T, A>(work).run(work.z.rank - 1);
}

#define QEL_INSTANCE(T, A) template void correlate_box<T, A>(const correlation<T>&);
QEL_CONV_TYPES(QEL_INSTANCE)

}  // namespace qel::conv

// Direct sums in one dimension. The terms that a group of four outputs has in common are summed
// together, and each output is then (common + head) + tail.
#include "conv/direct/correlation.h"
#include "conv/direct/sums.h"

namespace qel::conv {
namespace {

using namespace order;

/// The orders of a group's common sums, and of the sum over a range of one output's terms.
struct line_orders {
  sum_order common, range;
};

struct line_policy {
  line_orders unit_steps, strided_convolution, strided_correlation;
};

template <class T, class A>
constexpr line_policy policy{};
template <>
constexpr line_policy policy<float, float>{
    {pair_masked, pair_masked}, {single_masked, pair_masked_total}, {single_masked, even_odd}};
template <>
constexpr line_policy policy<float, double>{
    {pair_masked, pair_masked}, {pair_masked, pair_masked_total}, {pair_masked, pair_scalar}};
template <>
constexpr line_policy policy<double, double>{
    {pair_masked, pair_scalar}, {pair_masked, pair_scalar}, {single_scalar, even_odd}};
template <>
constexpr line_policy policy<cfloat, cfloat>{
    {pair_masked, pair_scalar}, {pair_masked, twice_scalar}, {half_scalar, chain}};
template <>
constexpr line_policy policy<cfloat, cdouble>{
    {pair_scalar, pair_scalar}, {single_scalar, pair_scalar}, {single_scalar, pair_scalar}};
template <>
constexpr line_policy policy<cdouble, cdouble>{
    {pair_scalar, pair_scalar}, {single_scalar, chain}, {single_scalar, chain}};

template <class T, class A, sum_order Order>
std::array<A, group_size> common_sums(const factors<T>& f, index count) {
  return vector_sums<Order, group_size>(f, count, A{});
}

/// A short sum starts from a plain product: the first, but of two terms the second.
template <class T, class A, sum_order Order>
A range_sum(const factors<T>& f, index count) {
  constexpr lead Lead = Order.end_lead;
  if (count > short_sum_terms) return ordered_sum<Order>(f, count, A{});
  const auto product = [&](int t) { return mul_led<Lead>(convert<A>(f.a[t]), convert<A>(f.b[t])); };
  if (count == 2) return add_term<Lead>(f, 0, product(1));
  return count == 1 ? product(0) : chain_sum<Lead>(f.from(1), count - 1, product(0));
}

template <class T, class A>
struct line_sums {
  std::array<A, group_size> (*common)(const factors<T>&, index count);
  A (*range)(const factors<T>&, index count);
};

template <class T, class A, line_orders Orders, lead Lead>
constexpr line_sums<T, A> strided_sums{common_sums<T, A, Orders.common.led_by(Lead)>,
                                       range_sum<T, A, Orders.range.led_by(Lead)>};

/// a leads the products of a convolution, and b those of a correlation. But in the common sums at
/// unit steps, a leads in just the whole blocks of undecimated outputs, whatever the job.
template <class T, class A>
line_sums<T, A> choose_sums(const correlation<T>& work, job kind) {
  constexpr line_policy table = policy<T, A>;
  constexpr lead a = lead::first, b = b_leads<T, A>;
  const bool convolves = kind == job::convolution, decimated = work.axes[0].decimation > 1;
  if (!work.a.row().contiguous() || !work.b.row().contiguous())
    return convolves ? strided_sums<T, A, table.strided_convolution, a>
                     : strided_sums<T, A, table.strided_correlation, b>;
  constexpr sum_order common = table.unit_steps.common.at_unit_steps();
  constexpr sum_order range = table.unit_steps.range.at_unit_steps();
  return {decimated ? common_sums<T, A, common.led_by(b)> : common_sums<T, A, common.led_by(a, b)>,
          convolves ? range_sum<T, A, range.led_by(a)> : range_sum<T, A, range.led_by(b)>};
}

}  // namespace

template <class T, class A>
void correlate_line(const correlation<T>& work, job kind) {
  const line_sums<T, A> sums = choose_sums<T, A>(work, kind);
  const axis line = work.axes[0];
  const strided<const T> a = work.a.row(), b = work.b.row();
  const strided<T> z = work.z.row();
  const index outputs = work.z.shape[0];
  const auto factors_of = [&](index k, range terms) QEL_LAMBDA {
    return factors<T>{a.from(terms.begin), b.from(terms.begin + line.lag(k)), line.decimation};
  };
  const auto sum_of = [&](index k, range terms) QEL_LAMBDA {
    return terms.empty() ? A{} : sums.range(factors_of(k, terms), terms.size());
  };

  for (index first = 0; first < outputs; first += group_size) {
    const index end = min(first + group_size, outputs);
    const range common = line.common(first, end - 1);
    if (end - first < group_size || common.empty()) {
      for (index k = first; k < end; ++k) z[k] = convert<T>(sum_of(k, line.terms(k)));
      continue;
    }
    const auto shared = sums.common(factors_of(first, common), common.size());
    if (common.size() == line.a_size) {  // No heads and no tails, which would each add a zero.
      QEL_UNROLL for (int m = 0; m < group_size; ++m) z[first + m] = convert<T>(shared[m] + A{});
      continue;
    }
    for (index k = first; k < end; ++k)
      z[k] = convert<T>((shared[k - first] + sum_of(k, line.head(k, common))) +
                        sum_of(k, line.tail(k, common)));
  }
}

#define QEL_INSTANCE(T, A) template void correlate_line<T, A>(const correlation<T>&, job);
QEL_CONV_TYPES(QEL_INSTANCE)

}  // namespace qel::conv

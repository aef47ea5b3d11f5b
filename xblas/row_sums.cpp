/*
 * Computes y := alpha A x + beta y for a matrix given as bands, one row per lane. `multiply` picks
 * the arithmetic and `multiply_in` the number of vectors; `row_groups` then takes a vector's worth
 * of rows at a time, adds up every band column by column, joins alpha and beta, and writes y. A
 * group's y is stored before the next group reads A and x, so neither may overlap y.
 */
#include "xblas/row_sums.h"

#include "simd/gather.h"
#include "simd/transpose.h"
#include "support/range.h"
#include "xblas/arithmetic.h"

namespace qel::xblas {
namespace {

using simd::vec;

// The bounds may lie outside the vector, such as a negative begin, and `up_to` is relied on to
// clip them.
template <class T>
QEL_INLINE simd::mask<T> mask_of(range lanes) {
  return simd::up_to<T>(lanes.end) & !simd::up_to<T>(lanes.begin);
}

// Lanes outside the range can stand for elements that are not in the array, so they are masked
// off, and callers must not use their values.
template <class T>
QEL_INLINE vec<T> load_lanes(const T* p, index step, range lanes) {
  const auto m = mask_of<T>(lanes);
  if (step == 1) return simd::load(p, m);
  return all(m) ? simd::load_strided(p, step) : simd::load_strided(p, step, m);
}

/// p[lane * step] in the given lanes, with parts of type Real.
template <class Real, class T>
QEL_INLINE auto load_values(const T* p, index step, range lanes) {
  constexpr bool widens = !std::is_same_v<Real, real_t<T>>;
  // Unwidened complex data needs two loads to fill a vector of real parts: with 64-byte vectors a
  // cdouble load holds 4 elements, so lanes 4 to 7 come from the second one, whose range is
  // shifted down by 4.
  constexpr index half = vec<T>::lanes;
  const vec<T> low = load_lanes(p, step, lanes);
  if constexpr (is_complex<T> && widens) {
    // One load already holds enough singles for a vector of doubles, so the second operand of
    // `split` only fills the upper half, which `widen<0>` drops.
    const auto parts = split(low, low);
    return complex<doubles>{simd::widen<0>(parts.re), simd::widen<0>(parts.im)};
  } else if constexpr (is_complex<T>) {
    return split(low, load_lanes(p + half * step, step, {lanes.begin - half, lanes.end - half}));
  } else if constexpr (widens) {
    return simd::widen<0>(low);
  } else {
    return low;
  }
}

template <class Real, class T>
QEL_INLINE shaped_like<T, vec<Real>> in_every_lane(T x) {
  if constexpr (is_complex<T>)
    return {vec<Real>(x.re), vec<Real>(x.im)};
  else
    return vec<Real>(x);
}

/// `yes` in the selected lanes of a sum and `no` in the others.
template <class Mask, class Sum>
QEL_INLINE Sum merge(Mask m, Sum yes, Sum no) {
  if constexpr (is_complex<Sum>)
    return {merge(m, yes.re, no.re), merge(m, yes.im, no.im)};
  else if constexpr (std::is_same_v<Sum, double_double>)
    return {select(m, yes.head, no.head), select(m, yes.tail, no.tail)};
  else
    return select(m, yes, no);
}

// Under `if_both` a scalar is skipped only if the other one is trivial too: with beta 0 and alpha
// 2, y is still read and multiplied, so a NaN in it reaches the result.
constexpr bool applies(shortcut rule, bool own_case, bool other_case) {
  return own_case && (rule == shortcut::always || (rule == shortcut::if_both && other_case));
}

/// Works through the rows of a product, a vector's worth at a time.
template <class T, class Arithmetic, int Vectors>
class row_groups {
  using real = typename Arithmetic::real;
  using value = typename Arithmetic::value;
  using sum = typename Arithmetic::sum;
  using sums = std::array<sum, Vectors>;

 public:
  row_groups(const product<T>& p, const policy& rules)
      : p_(p),
        rules_(rules),
        forms_sums_(!(rules.skips_zero_alpha && p.alpha == T{})),
        scales_(!applies(rules.unit_alpha, p.alpha == one<T>, p.beta == T{})),
        reads_y_(!applies(rules.zero_beta, p.beta == T{}, p.alpha == one<T>)) {}

  void run() const {
    // With 8 lanes, 19 rows make the groups 0 to 8, 8 to 16 and 16 to 19. The bands are added from
    // left to right, which fixes the order of rounding in each row.
    for (index first = 0; first < p_.rows; first += vec<real>::lanes) {
      const range rows{first, min(first + vec<real>::lanes, p_.rows)};
      sums s{};
      if (forms_sums_)
        for (const band<T>& diagonals : p_.bands) s = add_band(s, diagonals, rows);
      store(rows, Arithmetic::round(finish(s, rows)));
    }
  }

 private:
  sums add_band(sums s, const band<T> a, range rows) const {
    constexpr index group_bytes = vec<real>::lanes * sizeof(T);
    // Only columns that meet the band in some row of this group are visited.
    const index end = min(p_.columns, rows.end + a.highest);
    for (index j = max<index>(0, rows.begin + a.lowest); j < end; ++j) {
      // From lowest <= j - i <= highest, the rows of column j are j - highest to j - lowest. With
      // a band from -1 to 1 and rows 8 to 16, column 7 gives the range -2 to 1, hence lane 0
      // alone, which is row 8.
      const range lanes{j - a.highest - rows.begin, min(j - a.lowest + 1, rows.end) - rows.begin};
      const T* column = a.origin + rows.begin * a.row_step + j * a.column_step;
      // What the next group of rows will read of this column.
      QEL_UNROLL for (index line = 0; line < group_bytes; line += simd::vector_bytes)
          simd::prefetch(column, group_bytes + simd::vector_bytes + line);
      const value element = load_values<real>(column, a.row_step, lanes);
      QEL_UNROLL for (int v = 0; v < Vectors; ++v) {
        const sum next = add_term(s[v], element, a.how, in_every_lane<real>(p_.x[v][j]));
        // Rows outside the band keep their sum; an infinite or NaN x[j] must not reach them.
        s[v] = merge(mask_of<real>(lanes), next, s[v]);
      }
    }
    return s;
  }

  QEL_INLINE sum add_term(sum s, value a, reading how, value x) const {
    if constexpr (is_complex<T>) {
      // The stored imaginary part of a Hermitian diagonal takes no part in the result.
      if (how == reading::real_part)
        return {Arithmetic::add_product(s.re, a.re, x.re),
                Arithmetic::add_product(s.im, a.re, x.im)};
      if (how == reading::conjugated) a = conj(a);
    }
    // The leading factor sets the order in which partial products are formed and added, and so the
    // rounding.
    if (rules_.x_and_beta_lead) std::swap(a, x);
    return Arithmetic::add_product(s, a, x);
  }

  sum finish(const sums& s, range rows) const {
    // Here y is overwritten without being read, so a NaN in it does not survive.
    if (!reads_y_) return forms_sums_ ? scaled(s) : sum{};

    value u = load_values<real>(&p_.y[rows.begin], p_.y.step, {0, rows.size()});
    value v = in_every_lane<real>(p_.beta);
    if (rules_.x_and_beta_lead) std::swap(u, v);
    if (!forms_sums_) return Arithmetic::product(u, v);
    if (rules_.end == ending::beta_last) return Arithmetic::add_product(scaled(s), u, v);
    if (rules_.end == ending::beta_first) return Arithmetic::product_plus(u, v, scaled(s));
    // This ending multiplies by alpha even if it is 1; `scales_` counts only where `scaled` is
    // called.
    return Arithmetic::scale_plus(total(s), in_every_lane<real>(p_.alpha),
                                  Arithmetic::product(u, v));
  }

  static sum total(const sums& s) { return Vectors == 1 ? s.front() : s.front() + s.back(); }

  sum scaled(const sums& s) const {
    if (!scales_) return total(s);
    const value alpha = in_every_lane<real>(p_.alpha);
    // The last vector's sum is scaled first and the front one is then added to it, so in plain
    // real arithmetic only the last product is rounded on its own.
    const sum last = Arithmetic::scale(s.back(), alpha);
    return Vectors == 1 ? last : Arithmetic::scale_plus(s.front(), alpha, last);
  }

  void store(range rows, value y) const {
    for (int lane = 0; lane < rows.size(); ++lane) {
      if constexpr (is_complex<T>)
        p_.y[rows.begin + lane] = {real_t<T>(y.re[lane]), real_t<T>(y.im[lane])};
      else
        p_.y[rows.begin + lane] = T(y[lane]);
    }
  }

  // Held by reference: the product, with the bands and vectors its spans point to, must outlive
  // this object.
  const product<T>& p_;
  const policy rules_;
  const bool forms_sums_, scales_, reads_y_;
};

template <class Arithmetic, class T>
void multiply_in(const product<T>& p, const policy& rules) {
  if (p.x.size() == 1)
    row_groups<T, Arithmetic, 1>(p, rules).run();
  else
    row_groups<T, Arithmetic, 2>(p, rules).run();
}

}  // namespace

template <class T>
void multiply(const product<T>& p, const policy& rules, precision sums) {
  switch (sums) {
    case precision::working: return multiply_in<plain_arithmetic<T, real_t<T>>>(p, rules);
    case precision::at_least_double: return multiply_in<plain_arithmetic<T, double>>(p, rules);
    case precision::extra: return multiply_in<extra_arithmetic<T>>(p, rules);
  }
}

// The template is defined only in this source, so each element type that callers use needs its
// line here.
template void multiply(const product<float>&, const policy&, precision);
template void multiply(const product<double>&, const policy&, precision);
template void multiply(const product<cfloat>&, const policy&, precision);
template void multiply(const product<cdouble>&, const policy&, precision);

}  // namespace qel::xblas

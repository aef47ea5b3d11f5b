// x := op(A) x in place, for a triangular matrix in full, packed or band storage.
//
// A x goes by columns, outward from the apex; A^T x goes by dot products, inward. Either way an
// element of x is overwritten only after its last use.
#pragma once

#include "blas/level2/gemv.h"
#include "blas/level2/triangular.h"

namespace qel::blas::level2 {

/// The columns at the positions p .. p + W - 1 of A x. `Order` lists them by position.
template <int W, update_order Order, class T, class Vector>
void multiply_columns(const triangular<T>& a, index p, Vector x) {
  const range group = a.at({p, p + W});
  const auto t = generate<W>([&](int k) { return x[a.at(p + k)]; });
  add_columns<Order>(columns<W>(a, a.at(p), a.outward()), t, a.at({0, p}), x);

  QEL_UNROLL for (int k = 0; k < W; ++k) {
    const index i = a.at(p + k);
    const T own = a.times_diagonal(i, t[k]);
    const bool own_first = k == W - 1 || (k == 1 && a.upper());
    const range others = a.upper() ? range{i + 1, group.end} : range{group.begin, i};
    T sum = own_first ? own : T{};
    for (index j = others.begin; j < others.end; ++j) sum = add_product(a(i, j), x[j], sum);
    x[i] = own_first ? sum : sum + own;
  }
}

/// The elements at the positions p .. p + W - 1 of A^T x or A^H x.
template <int W, class T, class Vector>
void multiply_rows(const triangular<T>& a, index p, Vector x, row_walk walk) {
  const range group = a.at({p, p + W});
  auto sums = generate<W>([&](int k) {
    const index j = group.begin + k;
    const range others = a.upper() ? range{group.begin, j} : range{j + 1, group.end};
    T sum = a.times_diagonal(j, x[j]);
    for (index i = others.begin; i < others.end; ++i) sum = add_product(x[i], a.entry(i, j), sum);
    return sum;
  });
  sums = column_dots < W == 1
             ? two_vectors
             : one_vector > (columns<W>(a, group.begin), a.beside(group.begin, W), x, walk, sums);
  QEL_UNROLL for (int k = 0; k < W; ++k) x[group.begin + k] = sums[k];
}

/// Groups of `Width` from the wide end, and then the columns left at the apex.
template <int Width, class T, class Vector>
void multiply_transposed(const triangular<T>& a, Vector x, bool falling = false) {
  constexpr bool strided_cfloat = std::is_same_v<T, cfloat> && !is_unit<Vector>;
  falling_groups<Width, 1>({0, a.n}, [&]<int W>(constant<W>, index p) {
    const bool direct = falling || (strided_cfloat && W == 1 && !a.conjugated());
    multiply_rows<W>(a, p, x,
                     {direct ? column_rest::direct : usual_rest<T>, a.conjugated(), falling});
  });
}

// Packed storage.

template <class T, class Vector>
void packed_product(const triangular<T>& a, Vector x) {
  constexpr bool strided_cfloat = std::is_same_v<T, cfloat> && !is_unit<Vector>;
  if (transposes(a.op)) return multiply_transposed<4>(a, x, strided_cfloat && a.upper());

  // By rising index, which in a lower triangle is against the positions.
  constexpr update_order order = is_complex<T> ? update_order{update_order::sum_first}
                                 : is_unit<Vector>
                                     ? update_order{update_order::sum_first, {1, 0, 2, 3}}
                                     : update_order{update_order::two_chains, {2, 1, 3, 0}};
  constexpr int upper_width = strided_cfloat ? 2 : 4;
  const index grouped = round_down(a.n, 4);
  index p = 0;
  if (a.upper())
    for (; p < grouped; p += upper_width) multiply_columns<upper_width, order>(a, p, x);
  else
    for (; p < grouped; p += 4) multiply_columns<4, order.mirrored()>(a, p, x);
  for (; p < a.n; ++p) multiply_columns<1, first_to_last>(a, p, x);
}

template <class T>
void tpmv(const triangular<T>& a, strided<T> x) {
  on_either_road([&](auto v) { packed_product(a, v); }, x);
}

// Full storage.

template <class T, class Vector>
void diagonal_block_product(const triangular<T>& a, Vector x) {
  constexpr bool strided_real = !is_complex<T> && !is_unit<Vector>;
  if (transposes(a.op)) return multiply_transposed < strided_real ? 1 : 4 > (a, x);
  constexpr update_order order =
      strided_real ? update_order{update_order::two_chains, {2, 0, 3, 1}} : first_to_last;
  index p = 0;
  for (; p < a.n % 4; ++p) multiply_columns<1, first_to_last>(a, p, x);
  for (; p < a.n; p += 4) multiply_columns<4, order>(a, p, x);
}

/// Diagonal blocks, and a general product for the rectangle beside each. The rectangles multiply
/// `source`: x itself, or a copy of it.
template <class T>
void blocked_product(const triangular<T>& a, strided<T> x, strided<const T> source) {
  constexpr index order = by_type<T>(32, 64, 64, 32);
  const bool transposed = transposes(a.op);
  for (index done = 0; done < a.n; done += order) {
    const index next = min(a.n, done + order);
    const range block = a.at(transposed ? range{a.n - next, a.n - done} : range{done, next});
    const range rows = a.beside(block.begin, block.size());
    const general_matrix<T> beside{a.op, rows.size(), block.size(),
                                   a.rectangle(rows.begin, block.begin)};
    if (!transposed) add_gemv(beside, one<T>, source.from(block.begin), x.from(rows.begin));
    on_either_road([&](auto v) { diagonal_block_product(a.block(block), v); }, x.from(block.begin));
    if (transposed) add_gemv(beside, one<T>, source.from(rows.begin), x.from(block.begin));
  }
}

template <class T>
void trmv(const triangular<T>& a, strided<T> x) {
  blocked_product<T>(a, x, x);
}

/// A slice of the product: `panel` holds the slice's own triangle of order panel.n, and before or
/// after it a rectangle that makes up `length` columns (rows, if transposed) to go with `source`.
template <class T>
void trmv_slice(triangular<T> panel, index length, strided<T> x, const T* source) {
  const index rest = length - panel.n;
  const bool transposed = transposes(panel.op), triangle_first = panel.upper() != transposed;
  const auto along = [a = panel.rectangle(0, 0), transposed](index i) {
    return transposed ? a.from(i, 0) : a.from(0, i);
  };
  const index triangle_start = triangle_first ? 0 : rest, rest_start = triangle_first ? panel.n : 0;
  panel.data = along(triangle_start).data;
  blocked_product<T>(panel, x, {source + triangle_start});
  add_gemv<T>(
      {panel.op, transposed ? rest : panel.n, transposed ? panel.n : rest, along(rest_start)},
      one<T>, {source + rest_start}, x);
}

// Band storage.

template <class T, class Vector>
void real_band_product(const triangular<T>& a, Vector x) {
  if (transposes(a.op)) {
    for (index p = a.n - 1; p >= 0; --p) {
      const index j = a.at(p);
      const std::array own{a.times_diagonal(j, x[j])};
      x[j] =
          !is_unit<Vector> && a.upper()
              ? column_dots<falling_strided_sums<T>>(columns<1>(a, j), a.beside(j), x,
                                                     {masked_if(is_single<T>), false, true}, own)[0]
              : column_dots<two_vectors>(columns<1>(a, j), a.beside(j), x, {}, own)[0];
    }
    return;
  }
  const auto multiply = [&]<int W>(constant<W>, index p) QEL_LAMBDA {
    const index j = a.at({p, p + W}).begin, inner = a.at(p), outer = a.at(p + W - 1);
    if constexpr (is_unit<Vector>)
      add_band_columns<1>(a.as_band(), j, elements<W>(x, j), a.at({0, p}), x);
    else
      add_columns(columns<1>(a, j), elements<1>(x, j), a.beside(j), x);
    x[inner] = a.times_diagonal(inner, x[inner]);
    if (W == 1) return;
    if (a.bandwidth > 0) x[inner] = fma(x[outer], a(inner, outer), x[inner]);
    x[outer] = a.times_diagonal(outer, x[outer]);
  };
  rising_groups<1>({0, a.bandwidth}, multiply);
  rising_groups<is_unit<Vector> ? 2 : 1, 1>({a.bandwidth, a.n}, multiply);
}

template <class T>
void tbmv(const triangular<T>& a, strided<T> x) {
  if constexpr (!is_complex<T>) {
    on_either_road([&](auto v) { real_band_product(a, v); }, x);
  } else {
    for (index done = 0; done < a.n; ++done) {
      const index j = a.at(transposes(a.op) ? a.n - 1 - done : done);
      const T own = a.times_diagonal(j, x[j]);
      if (!transposes(a.op)) add_band_column(a, j, x[j], x);
      x[j] = transposes(a.op) ? own + band_column_dot(a, j, x) : own;
    }
  }
}

}  // namespace qel::blas::level2

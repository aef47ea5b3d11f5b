// Products with a triangular matrix, and with a skew one, which is a strict triangle minus its
// transpose. alpha goes on the values. An entry outside the triangle leaves its lane unused.
#pragma once

#include "spblas/csr_mm/transposed.h"

namespace qel::spblas {

template <class T>
struct times {
  T alpha;

  QEL_INLINE T operator()(T value) const { return mul(value, alpha); }
  QEL_INLINE auto operator()(simd::vec<T> values) const {
    return mul(values, simd::broadcast(alpha));
  }
};

template <bool Conjugate, class T, class I>
void add_triangle(csr_mm<T, I> p) {
  using enum sum_rest;
  constexpr dot_order order{.sum = {2, 2, by_type<T>(into_merged, into_first, into_first, scalar)},
                            .conjugate = Conjugate,
                            .in_blocks = lead::second,
                            .in_rest = lead::second};
  p.for_each_strip([&](auto row, index pivot, index j, auto strip) QEL_LAMBDA {
    auto c = p.c.load(pivot, j, strip);
    if (row.size > 0)
      c = strip_dot<order>(row, p.b, j, strip, c, p.band(pivot), no_visit{}, times<T>{p.alpha});
    if (p.kind.unit())
      c = add_product_led<scalar_lead<T>>(spread(p.alpha, strip), p.b.load(pivot, j, strip), c);
    p.c.store(pivot, j, strip, c);
  });
}

template <member M, class T, class I>
void triangular_matrix_product(const mm_arguments<T, I>& args) {
  scale_and_add(M, args, add_triangle<conjugates(M.op), T, I>);
}

template <class T, class I>
consteval scatter_policy skew_mirror_policy(member m) {
  const bool masked_rest =
      is_lp64<I> && m.dense == layout::column_major && (m.base == 0 || conjugates(m.op));
  const bool alpha_leads_rest = std::is_same_v<T, cfloat> && !masked_rest;
  return {.conjugate = conjugates(m.op),
          .alpha = alpha_leads_rest ? alpha_on::values_leading_rest : alpha_on::values,
          .leader = scalar_lead<T>};
}

/// Two passes, because an element takes its own row's sum before any mirrored term.
template <scatter_policy Mirror, class T, class I>
void add_skew(csr_mm<T, I> p) {
  add_triangle<Mirror.conjugate>(p);
  p.alpha = -p.alpha;
  add_transposed<Mirror>(p);
}

template <member M, class T, class I>
void skew_matrix_product(const mm_arguments<T, I>& args) {
  scale_and_add(M, args, add_skew<skew_mirror_policy<T, I>(M), T, I>);
}

}  // namespace qel::spblas

// Products of a DIA matrix with a vector, y += alpha op(A) x, and with a slice of columns,
// C += alpha op(A) B. The walk is the same; what is done with one piece of a diagonal differs.
//
//   vector  t = v alpha, y += x t along the diagonal, at unit stride: first the direct pass over
//           the whole piece, then the mirror pass over it
//   matrix  a = alpha v, and the direct and the mirror update of a row in every column of the
//           slice, rows a vector at a time down each column; in complex single precision alpha
//           leads the products, elsewhere the value does
//
// Real data take one fused step per term, complex data the product and then the sum. A unit main
// diagonal is added by the core's axpy before everything else.
#pragma once

#include "arith/lead.h"
#include "spblas/core_vectors.h"
#include "spblas/dia/walk.h"
#include "support/dense_slice.h"
#include "support/sweep.h"

namespace qel::spblas {

template <class V>
QEL_INLINE V add_or_subtract(bool subtract, V u, V v, V c) {
  return subtract ? sub_product(u, v, c) : add_product(u, v, c);
}

/// The direct and, off the main diagonal, the mirror pass of one piece: y(i) += x(i + e) t(i) and
/// y(i + e) += x(i) t'(i), where t is the value, conjugated or not, times alpha.
template <product_kind Kind, class T>
void vector_piece(dia_piece<T> p, T alpha, const T* x, T* y) {
  using V = simd::vec<T>;
  const V scale = simd::broadcast(alpha);
  const auto pass = [&](auto conjugate, auto subtract, index from, index to) {
    sweep<T, 4>(p.rows.begin, p.rows.end, [&](index i, auto lanes) QEL_LAMBDA {
      const V t = mul(conj_if<decltype(conjugate)::value>(simd::load(p.value + i, lanes)), scale);
      T* target = y + i + to;
      simd::store(target,
                  add_or_subtract(decltype(subtract)::value, simd::load(x + i + from, lanes), t,
                                  simd::load(target, lanes)),
                  lanes);
    });
  };
  using no = std::false_type;
  if constexpr (Kind.image == mirror::none) {
    pass(std::bool_constant<Kind.conjugate_direct>{}, no{}, p.e, 0);
  } else if (p.e == 0) {
    pass(std::bool_constant<Kind.conjugates_main()>{}, no{}, 0, 0);
  } else {
    pass(std::bool_constant<Kind.conjugate_direct>{}, no{}, p.e, 0);
    pass(std::bool_constant<Kind.conjugate_mirror>{},
         std::bool_constant<Kind.image == mirror::minus>{}, 0, p.e);
  }
}

template <product_kind Kind, class T, class I>
void vector_product(index m, index k, T alpha, dia_view<T, I> a, const T* x, T* y) {
  if (m == 0 || k == 0) return;  // No blocks to form.
  if constexpr (Kind.unit) core_axpy<I>(m, alpha, x, y);
  if (m < 0 || k < 0) return;
  walk<Kind>(m, k, a, [&](dia_piece<T> p) { vector_piece<Kind>(p, alpha, x, y); });
}

/// y(i) += v(i) (x(i) alpha) for every stored main diagonal; nothing is blocked.
template <bool Conjugate, class T, class I>
void diagonal_vector_product(index m, T alpha, dia_view<T, I> a, const T* x, T* y) {
  using V = simd::vec<T>;
  const V scale = simd::broadcast(alpha);
  for (index s = 0; s < a.count; ++s) {
    if (a.distance[s] != 0) continue;
    const T* v = a.column(s);
    sweep<T, 4>(0, m, [&](index i, auto lanes) QEL_LAMBDA {
      const V t = mul(simd::load(x + i, lanes), scale);
      simd::store(
          y + i,
          add_product(conj_if<Conjugate>(simd::load(v + i, lanes)), t, simd::load(y + i, lanes)),
          lanes);
    });
  }
}

/// The factor that leads the products of the matrix kernels: alpha in complex single precision.
template <class T>
inline constexpr lead matrix_lead = std::is_same_v<T, cfloat> ? lead::second : lead::first;

/// The columns of a slice of B and C.
template <class T>
struct dense_operands {
  dense_slice<const T> b;
  dense_slice<T> c;
};

/// The rows of a piece a vector at a time, down each column of the slice in turn. An element of C
/// still gets the terms of the piece in the order of its rows: where the mirror's source lies above
/// its target (e > 0) the mirror update goes first. Across the columns, as gathers or pairs, the
/// same terms take several times longer at every width.
template <product_kind Kind, class T>
void matrix_piece_down_columns(dia_piece<T> p, T alpha, const dense_operands<T>& d) {
  using V = simd::vec<T>;
  constexpr lead leader = matrix_lead<T>;
  const bool off_main = p.e != 0 && Kind.image != mirror::none;
  const V scale = simd::broadcast(alpha);
  const index e = p.e;
  // C(i) += B(i + e) a(i), with a = alpha v, conjugated or not.
  const auto direct_pass = [&](auto conjugate, range rows, const T* b, T* c) QEL_LAMBDA {
    sweep<T, 2>(rows.begin, rows.end, [&](index i, auto lanes) QEL_LAMBDA {
      const V a = mul_led<leader>(
          conj_if<decltype(conjugate)::value>(simd::load(p.value + i, lanes)), scale);
      simd::store(
          c + i, add_product_led<leader>(simd::load(b + i + e, lanes), a, simd::load(c + i, lanes)),
          lanes);
    });
  };
  // C(i + e) += B(i) a(i), or -= for a skew matrix.
  const auto mirror_pass = [&](range rows, const T* b, T* c) QEL_LAMBDA {
    sweep<T, 2>(rows.begin, rows.end, [&](index i, auto lanes) QEL_LAMBDA {
      const V a =
          mul_led<leader>(conj_if<Kind.conjugate_mirror>(simd::load(p.value + i, lanes)), scale);
      T* image = c + i + e;
      const V before = simd::load(image, lanes);
      if constexpr (is_complex<T>) {
        const V term = mul_led<leader>(simd::load(b + i, lanes), a);
        simd::store(image, Kind.image == mirror::minus ? before - term : before + term, lanes);
      } else {
        simd::store(
            image,
            add_or_subtract(Kind.image == mirror::minus, simd::load(b + i, lanes), a, before),
            lanes);
      }
    });
  };
  // A stretch of rows at a time through every column, so that its values stay at hand and a
  // mirror load seldom meets a store still in flight.
  const index stretch = 32 * V::lanes;
  for (index top = p.rows.begin; top < p.rows.end; top += stretch) {
    const range rows{top, std::min(top + stretch, p.rows.end)};
    for (index j = 0; j < d.c.width; ++j) {
      const T* b = d.b.data + j * d.b.column_step;
      T* c = d.c.data + j * d.c.column_step;
      if (!off_main) {
        direct_pass(std::bool_constant < Kind.image == mirror::none ? Kind.conjugate_direct
                                                                    : Kind.conjugates_main() > {},
                    rows, b, c);
      } else if (e > 0) {
        mirror_pass(rows, b, c);
        direct_pass(std::bool_constant<Kind.conjugate_direct>{}, rows, b, c);
      } else {
        direct_pass(std::bool_constant<Kind.conjugate_direct>{}, rows, b, c);
        mirror_pass(rows, b, c);
      }
    }
  }
}

/// The same terms, row by row and then column by column, for columns that share their storage
/// (ldc = 0), so that every product is added in turn, and for any other layout.
template <product_kind Kind, class T>
void matrix_piece_shared_column(dia_piece<T> p, T alpha, const dense_operands<T>& d) {
  constexpr lead leader = matrix_lead<T>;
  const bool off_main = p.e != 0 && Kind.image != mirror::none;
  for (index i = p.rows.begin; i < p.rows.end; ++i) {
    const T v = p.value[i];
    if (!off_main) {
      const T a =
          mul_led<leader>(conj_if < Kind.image == mirror::none ? Kind.conjugate_direct
                                                               : Kind.conjugates_main() > (v),
                          alpha);
      for (index j = 0; j < d.c.width; ++j)
        d.c(i, j) = add_product_led<leader>(d.b(i + p.e, j), a, d.c(i, j));
      continue;
    }
    const T direct = mul_led<leader>(conj_if<Kind.conjugate_direct>(v), alpha);
    const T mirrored = Kind.conjugate_mirror == Kind.conjugate_direct
                           ? direct
                           : mul_led<leader>(conj_if<Kind.conjugate_mirror>(v), alpha);
    const index image = i + p.e;
    for (index j = 0; j < d.c.width; ++j) {
      d.c(i, j) = add_product_led<leader>(d.b(image, j), direct, d.c(i, j));
      const T before = d.c(image, j);
      if constexpr (is_complex<T>) {
        const T term = mul_led<leader>(d.b(i, j), mirrored);
        d.c(image, j) = Kind.image == mirror::minus ? before - term : before + term;
      } else {
        d.c(image, j) = add_or_subtract(Kind.image == mirror::minus, d.b(i, j), mirrored, before);
      }
    }
  }
}

template <product_kind Kind, class T>
void matrix_piece(dia_piece<T> p, T alpha, const dense_operands<T>& d) {
  if (d.c.column_step != 0 && d.c.row_step == 1 && d.b.row_step == 1)
    matrix_piece_down_columns<Kind>(p, alpha, d);
  else
    matrix_piece_shared_column<Kind>(p, alpha, d);
}

template <product_kind Kind, class T, class I>
void matrix_product(index m, index k, T alpha, dia_view<T, I> a, const dense_operands<T>& d) {
  if (m == 0 || k == 0) return;  // No blocks to form.
  if constexpr (Kind.unit) {
    for (index j = 0; j < d.c.width; ++j) core_axpy<I>(m, alpha, &d.b(0, j), &d.c(0, j));
  }
  if (m < 0 || k < 0) return;
  walk<Kind>(m, k, a, [&](dia_piece<T> p) { matrix_piece<Kind>(p, alpha, d); });
}

/// C(i, j) += B(i, j) (alpha v(i)) for every stored main diagonal; nothing is blocked.
template <bool Conjugate, class T, class I>
void diagonal_matrix_product(index m, T alpha, dia_view<T, I> a, const dense_operands<T>& d) {
  constexpr product_kind kind{.kept = distances::main, .conjugate_direct = Conjugate};
  for (index s = 0; s < a.count; ++s) {
    if (a.distance[s] != 0 || m <= 0) continue;
    matrix_piece<kind>(dia_piece<T>{{0, m}, 0, a.column(s)}, alpha, d);
  }
}

}  // namespace qel::spblas

// The lines are numbered from the shortest, so that line i takes in the lines 0 .. i, and a kernel
// for the largest order serves the others by stopping early. Vectors run across the lines; on the
// left side, batches of columns are transposed for that.
#include "blas/level3/small_trmm.h"

#include "blas/kernels/instances.h"
#include "blas/kernels/mscale.h"
#include "blas/level3/small_trmm_orders.h"
#include "support/dispatch.h"
#include "support/tiles.h"

namespace qel::blas {
namespace {

template <class T>
struct small_triangle {
  int order;
  line_shape shape;
  trmm_variant variant;
  T coefficient[small_trmm_order][small_trmm_order];  ///< Of line k in line i, with alpha in it.

  /// Where line i is among the rows or columns of B.
  int place(int i) const { return shape == line_shape::head ? i : order - 1 - i; }
};

/// The line that gives line i its term number `term`.
constexpr int source_line(line_shape shape, trmm_variant variant, int i, int term) {
  return shape == line_shape::head ? term : (variant == trmm_variant::general ? i : i - 1) - term;
}

template <class T>
void prepare(triangular_letters letters, index order, T alpha, matrix_view<const T> a,
             small_triangle<T>& t) {
  const bool plain = is_letter(letters.trans, 'N');
  const bool transposed = is_letter(letters.trans, 'T') || is_letter(letters.trans, 'C');
  const bool lower = is_letter(letters.uplo, plain ? 'L' : 'U') && (plain || transposed);
  const bool stored_diagonal = is_letter(letters.diag, 'N');
  const bool general = stored_diagonal || (is_letter(letters.diag, 'U') && alpha != 1);
  const side on = side_of(letters.side);
  t.order = int(order);
  t.shape = shape_of(on, lower ? triangle::lower : triangle::upper);
  t.variant = general ? trmm_variant::general : trmm_variant::unit_shortcut;

  const gemm_operand<T> lines{
      a.data, a.ld, plain == (on == side::left) ? operation::plain : operation::transpose};
  const T factor = general ? alpha : 1;
  for (int i = 0; i < order; ++i) {
    for (int k = 0; k < i; ++k) t.coefficient[i][k] = factor * lines(t.place(i), t.place(k));
    t.coefficient[i][i] = stored_diagonal ? factor * a(t.place(i), t.place(i)) : factor;
  }
}

/// Multiplies `count` elements of each line. Line i is column i of `lines`.
template <class T, line_shape Shape, trmm_variant Variant>
void multiply_lines(const small_triangle<T>& t, index count, matrix_view<T> lines) {
  using V = simd::vec<T>;
  const int order = t.order;
  sweep<T>(0, count, [&](index at, auto lanes) QEL_LAMBDA {
    V x[small_trmm_order]{};
    for_each_constant<small_trmm_order>([&](auto i) QEL_LAMBDA {
      if (i >= order) return;
      x[i] = simd::load(&lines(at, i), lanes);
      constexpr std::string_view formula = vector_formulas[int(Variant)][int(Shape)][i];
      const auto term = [&](int number) QEL_LAMBDA {
        const int k = source_line(Shape, Variant, i, number);
        return std::pair{V(t.coefficient[i][k]), x[k]};
      };
      if (!formula.empty()) simd::store(&lines(at, i), evaluate(formula, x[i], term), lanes);
    });
  });
}

/// The same for the columns of b in their own order.
template <class T>
void multiply_columns(const small_triangle<T>& t, index count, matrix_view<T> b) {
  const matrix_view<T> lines{b.column(t.place(0)), t.shape == line_shape::head ? b.ld : -b.ld};
  dispatch<line_shape::head, line_shape::tail>(t.shape, [&](auto shape) {
    dispatch<trmm_variant::general, trmm_variant::unit_shortcut>(
        t.variant, [&](auto variant) { multiply_lines<T, shape, variant>(t, count, lines); });
  });
}

template <class T>
void multiply_rows(const small_triangle<T>& t, index n, matrix_view<T> b) {
  constexpr index batch = 128, columns_ahead = 256;
  alignas(simd::vector_bytes) T local[batch * small_trmm_order];
  const matrix_view<T> rows{local, batch};
  const index order = t.order, ahead = columns_ahead * b.ld * index{sizeof(T)};
  // The unit shortcut does not write the shortest line.
  const index kept = t.variant == trmm_variant::unit_shortcut;
  const index first = t.shape == line_shape::head ? kept : 0;
  for_each_span(n, batch, [&](range columns) QEL_LAMBDA {
    const matrix_view<T> part = b.from(0, columns.begin);
    transpose_tiles<T>(
        order, columns.size(),
        [&](index i, index j, auto lanes) QEL_LAMBDA {
          simd::prefetch_for_write(&part(i, j), ahead);
          return simd::load(&part(i, j), lanes);
        },
        [&](index j, index i, auto v, auto) QEL_LAMBDA { simd::store(&rows(j, i), v); });
    multiply_columns(t, round_up(columns.size(), simd::vec<T>::lanes), rows);
    transpose_tiles<T>(
        columns.size(), order - kept,
        [&](index j, index i, auto) QEL_LAMBDA { return simd::load(&rows(j, first + i)); },
        [&](index i, index j, auto v, auto lanes)
            QEL_LAMBDA { simd::store(&part(first + i, j), v, lanes); });
  });
}

template <class T>
void multiply_repeatedly(const small_triangle<T>& t, index times, T* column) {
  const line_formulas& formulas = repeated_formulas[int(t.variant)][int(t.shape)];
  for (; times > 0; --times) {
    for (int i = t.order - 1; i >= 0 && !formulas[i].empty(); --i) {
      column[t.place(i)] = evaluate(formulas[i], column[t.place(i)], [&](int number) {
        const int k = source_line(t.shape, t.variant, i, number);
        return std::pair{t.coefficient[i][k], column[t.place(k)]};
      });
    }
  }
}

}  // namespace

template <class T>
void trmm_small_order(triangular_letters letters, index m, index n, T alpha, matrix_view<const T> a,
                      matrix_view<T> b) {
  if (alpha == 0) return mscale(m, n, alpha, b);
  const bool left = side_of(letters.side) == side::left;
  small_triangle<T> t;
  prepare(letters, left ? m : n, alpha, a, t);
  if (t.order == 1 && t.variant == trmm_variant::unit_shortcut) return;
  if (!left)
    multiply_columns(t, m, b);
  else if (b.ld == 0)
    multiply_repeatedly(t, n, b.data);
  else
    multiply_rows(t, n, b);
}

QEL_REAL_INSTANCES(trmm_small_order);

}  // namespace qel::blas

#include "arith/complex.h"
#include "arith/fold.h"
#include "blas/kernels/instances.h"
#include "blas/kernels/mscale.h"
#include "blas/mixed_gemm/mixed_gemm.h"
#include "simd/gather.h"
#include "simd/pinned.h"
#include "simd/transpose.h"
#include "support/sweep.h"

namespace qel::blas {
namespace {

template <class R>
using cvec = simd::vec<complex<R>>;

/// A real vector of A as (a, a) pairs: the first half of its lanes, then the second.
template <class R>
QEL_INLINE std::array<cvec<R>, 2> duplicated(simd::vec<R> a) {
  const auto pairs = simd::zip(a, a);
  return {simd::as<complex<R>>(pairs[0]), simd::as<complex<R>>(pairs[1])};
}

/// Sixteen rows of a matrix a stride apart, from `first`: row t is row 0, 3 or 5 of its eight plus
/// the byte stride scaled by 0, 1, 2 or 4, one addressing mode, and all sixteen take seven general
/// registers. Sixteen row pointers, or the multiples of the stride, would not fit, and the compiler
/// would keep them on the stack.
template <class T>
struct strided_rows {
  index stride;
  std::array<const char*, 6> base;  // Rows 0, 3, 5, 8, 11 and 13.

  QEL_INLINE strided_rows(const T* first, index ld) : stride(index(sizeof(T)) * ld) {
    const char* const row = reinterpret_cast<const char*>(first);
    base[0] = row;
    base[3] = simd::unrelated(row + 8 * stride);
    QEL_UNROLL for (int g = 0; g < 6; g += 3) {
      base[g + 1] = simd::unrelated(base[g] + 3 * stride);
      base[g + 2] = simd::unrelated(base[g] + 5 * stride);
    }
  }

  /// Row t, for a t known when compiling.
  QEL_INLINE const T* operator[](int t) const {
    constexpr int from[8] = {0, 0, 0, 1, 0, 2, 2, 1}, scale[8] = {0, 1, 2, 0, 4, 0, 1, 4};
    return reinterpret_cast<const T*>(base[t / 8 * 3 + from[t % 8]] + scale[t % 8] * stride);
  }

  /// The rows `rows` further on.
  QEL_INLINE void advance(index rows) { QEL_UNROLL for (const char*& b : base) b += rows * stride; }

  /// The same row, seen as elements of another type.
  template <class U>
  QEL_INLINE const U* as(int t) const {
    return reinterpret_cast<const U*>((*this)[t]);
  }
};

/// The (a, a) pairs of A(l, i..) and A(l + 1, i..), a vector of C's width of rows from `rows[0]`
/// (for a mask, the lanes it selects): the two values of a row lie side by side, and a vector of
/// them as complex elements holds both, its real parts those of l and its imaginary parts those of
/// l + 1. `first` is the first of the vector's rows in `rows`.
template <class R, class Lanes>
QEL_INLINE std::array<cvec<R>, 2> row_pairs(const strided_rows<R>& rows, int first, Lanes lanes) {
  cvec<R> both;
  const auto element = [&](int t) QEL_LAMBDA -> const complex<R>& {
    return *rows.template as<complex<R>>(first + t);
  };
  if constexpr (std::is_same_v<Lanes, simd::whole> && sizeof(complex<R>) == simd::vector_bytes / 4)
    both = simd::load_quarters<complex<R>>([&](int q) QEL_LAMBDA { return &element(q); });
  else
    both = simd::assemble<complex<R>>(element, lanes);
  return {simd::dup_re(both), simd::dup_im(both)};
}

/// The (a, a) pairs of A(l, i..) alone, a real vector's width of rows from `rows[0]`.
template <class R, class Lanes>
QEL_INLINE std::array<cvec<R>, 2> row_singles(const strided_rows<R>& rows, Lanes lanes) {
  return duplicated(
      simd::assemble<R>([&](int t) QEL_LAMBDA -> const R& { return *rows[t]; }, lanes));
}

template <class R>
complex<R> b_element(const mixed_problem<R>& p, operation op, index l, index j) {
  if (op == operation::plain) return p.b[l + j * p.ldb];
  const complex<R> z = p.b[j + l * p.ldb];
  return conj_if(op == operation::conjugate_transpose, z);
}

/// How a column-update sweep takes the rows of a column in one depth block: whole steps of
/// `vectors` vectors of C, then the rest one vector a step under a lane mask where `masked_rest`,
/// else one row at a time.
struct row_steps {
  int vectors;
  bool masked_rest;
};

/// dz: 16 rows a step in the blocks of 8 and 4 of A's columns, whose rest goes one row at a time
/// (8) or 4 rows a step under a mask (4); 8 rows a step in the blocks of 2 and 1 and along A's
/// rows, the rest one at a time. sc: 16 rows a step, the rest 8 a step under a mask.
template <class R>
constexpr row_steps column_steps(bool gathered, int depth) {
  if (std::is_same_v<R, float>) return {2, true};
  if (gathered || depth <= 2) return {2, false};
  return {4, depth == 4};
}

/// C(i, j) += sum over d < Depth of op(A)(i, l + d) w[d], d rising, for every row i of the
/// column: each step of rows reads its C once, adds the block's terms in one fused chain and
/// stores it. op(A)(i, l) is A(i, l), down a column of A, or along a row of it, A(l, i), where
/// `Gathered`, whose blocks are pairs (or a last single).
template <class R, bool Gathered, int Depth>
[[gnu::noinline]] void update_block(const mixed_problem<R>& p, complex<R>* column, index l,
                                    const complex<R>* w) {
  static_assert(!Gathered || Depth <= 2);
  constexpr row_steps steps = column_steps<R>(Gathered, Depth);
  constexpr int lanes = cvec<R>::lanes, rows_a_step = steps.vectors * lanes;
  std::array<cvec<R>, Depth> wide;
  QEL_UNROLL for (int d = 0; d < Depth; ++d) wide[d] = simd::broadcast(w[d]);

  // Along A's rows: A(l, i) and on, carried from step to step.
  strided_rows<R> rows(p.a + l, p.lda);
  // `Vectors` vectors of C from row i; with a mask (one vector), the rows it selects.
  const auto step = [&]<int Vectors>(index i, auto lanes_of_c) QEL_LAMBDA {
    constexpr bool whole = std::is_same_v<decltype(lanes_of_c), simd::whole>;
    const simd::mask<R> real_lanes = simd::up_to<R>(min(p.m - i, index(lanes)));
    std::array<cvec<R>, Vectors> sum;
    QEL_UNROLL for (int v = 0; v < Vectors; ++v) {
      sum[v] = simd::load(column + i + v * lanes, lanes_of_c);
    }
    if constexpr (!Gathered) {
      QEL_UNROLL for (int d = 0; d < Depth; ++d) {
        const R* a = p.a + i + (l + d) * p.lda;
        if constexpr (whole) {
          QEL_UNROLL for (int v = 0; v < Vectors; v += 2) {
            const auto pairs = duplicated(simd::load(a + v * lanes));
            sum[v] = fma(pairs[0], wide[d], sum[v]);
            sum[v + 1] = fma(pairs[1], wide[d], sum[v + 1]);
          }
        } else {
          sum[0] = fma(duplicated(simd::load(a, real_lanes))[0], wide[d], sum[0]);
        }
      }
    } else if constexpr (Depth == 2) {
      // Both terms of a vector of C from one vector of pairs, the first then the second.
      QEL_UNROLL for (int v = 0; v < Vectors; ++v) {
        const auto pairs = row_pairs(rows, v * lanes, lanes_of_c);
        sum[v] = fma(pairs[0], wide[0], sum[v]);
        sum[v] = fma(pairs[1], wide[1], sum[v]);
      }
    } else if constexpr (whole) {
      static_assert(Vectors == 2);
      const auto pairs = row_singles(rows, simd::whole{});
      sum[0] = fma(pairs[0], wide[0], sum[0]);
      sum[1] = fma(pairs[1], wide[0], sum[1]);
    } else {
      sum[0] = fma(row_singles(rows, real_lanes)[0], wide[0], sum[0]);
    }
    QEL_UNROLL for (int v = 0; v < Vectors; ++v) {
      simd::store(column + i + v * lanes, sum[v], lanes_of_c);
    }
  };

  index i = 0;
  for (; i + rows_a_step <= p.m; i += rows_a_step, rows.advance(rows_a_step)) {
    step.template operator()<steps.vectors>(i, simd::whole{});
  }
  if constexpr (steps.masked_rest) {
    for (; i < p.m; i += lanes, rows.advance(lanes)) {
      step.template operator()<1>(i, simd::up_to<complex<R>>(p.m - i));
    }
  } else {
    for (; i < p.m; ++i) {
      complex<R> c = column[i];
      for (int d = 0; d < Depth; ++d) {
        const R a = Gathered ? p.a[l + d + i * p.lda] : p.a[i + (l + d) * p.lda];
        c = {fma(a, w[d].re, c.re), fma(a, w[d].im, c.im)};
      }
      column[i] = c;
    }
  }
}

/// Column-update forms. Column by column: beta, then the depth in blocks, each with alpha folded
/// into its w_l = alpha op(B)(l, j). Down A's columns the blocks are k4/8 of 8, with k4 = k rounded
/// down to a multiple of 4, then one of 4, one of 2 and one of 1 as k leaves them over (7 is
/// 4-2-1, 12 is 8-4); along A's rows they are pairs, and a last single for an odd k.
template <class R>
void column_update_form(const mixed_problem<R>& p, bool transposed, operation b_op) {
  for (index j = 0; j < p.n; ++j) {
    complex<R>* const column = p.c + j * p.ldc;
    apply_beta<complex<R>>(p.m, 1, p.beta, {column, p.ldc});
    index l = 0;
    const auto block = [&]<bool Gathered, int Depth>() {
      std::array<complex<R>, Depth> w;
      for (int d = 0; d < Depth; ++d) w[d] = mul(p.alpha, b_element(p, b_op, l + d, j));
      update_block<R, Gathered, Depth>(p, column, l, w.data());
      l += Depth;
    };
    if (transposed) {
      while (l + 2 <= p.k) block.template operator()<true, 2>();
      if (l < p.k) block.template operator()<true, 1>();
    } else {
      const index k4 = p.k / 4 * 4;
      while (l + 8 <= k4) block.template operator()<false, 8>();
      if (l < k4) block.template operator()<false, 4>();
      if (l + 2 <= p.k) block.template operator()<false, 2>();
      if (l < p.k) block.template operator()<false, 1>();
    }
  }
}

/// s = sum over l of A(l, i) op(B)(l, j) for a few rows i, sharing each vector of B.
template <class R, int Rows>
std::array<complex<R>, Rows> dot_rows(const mixed_problem<R>& p, operation b_op, index i, index j) {
  constexpr index half = cvec<R>::lanes;
  std::array<std::array<cvec<R>, 2>, Rows> sums{};
  const bool gathered = b_op != operation::plain;
  const complex<R>* b = gathered ? p.b + j : p.b + j * p.ldb;
  const index step = gathered ? p.ldb : 1;
  sweep<R>(0, p.k, [&](index l, auto lanes) QEL_LAMBDA {
    const auto low = simd::up_to<complex<R>>(p.k - l),
               high = simd::up_to<complex<R>>(p.k - l - half);
    const cvec<R> b0 = gathered ? simd::load_strided(b + l * step, step, low)
                                : simd::load(b + l, low),
                  b1 = gathered ? simd::load_strided(b + (l + half) * step, step, high)
                                : simd::load(b + l + half, high);
    QEL_UNROLL for (int r = 0; r < Rows; ++r) {
      const auto a = duplicated(simd::load(p.a + l + (i + r) * p.lda, lanes));
      sums[r][0] = fma(a[0], b0, sums[r][0]);
      sums[r][1] = fma(a[1], b1, sums[r][1]);
    }
  });
  std::array<complex<R>, Rows> s;
  for (int r = 0; r < Rows; ++r) s[r] = fold_halves(sums[r][0] + sums[r][1]);
  return s;
}

/// Dot-product forms: alpha on each finished sum, beta at the one store.
template <class R>
void dot_product_form(const mixed_problem<R>& p, operation b_op) {
  const bool beta_zero = p.beta == complex<R>{};
  const auto store = [&](index i, index j, complex<R> s) {
    complex<R>& c = p.c[i + j * p.ldc];
    const complex<R> product = mul(p.alpha, s);
    c = beta_zero ? product : mul(c, p.beta) + product;
  };
  for (index j = 0; j < p.n; ++j) {
    index i = 0;
    for (; i + 4 <= p.m; i += 4) {
      const auto s = dot_rows<R, 4>(p, b_op, i, j);
      for (int r = 0; r < 4; ++r) store(i + r, j, s[r]);
    }
    for (; i < p.m; ++i) store(i, j, dot_rows<R, 1>(p, b_op, i, j)[0]);
  }
}

/// For each two depth values 2e and 2e + 1, `add(e, pairs)` with the pairs of half h of a step's
/// rows: the (a, a) pairs of depth 2e in the real parts, those of depth 2e + 1 in the imaginary
/// ones. `row(t)` is row t of the step as complex elements, and `part` the lanes of the half. A
/// whole step loads a quarter vector a row; a partial one assembles the elements of its lanes.
template <class R, int Depth, bool Whole, class Row, class Part, class Add>
QEL_INLINE void add_depth_pairs(Row row, int h, Part part, Add add) {
  constexpr int half = cvec<R>::lanes;
  if constexpr (!Whole) {
    QEL_UNROLL for (int e = 0; e < Depth / 2; ++e) {
      add(e,
          simd::assemble<complex<R>>(
              [&](int s) QEL_LAMBDA -> const complex<R>& { return row(h * half + s)[e]; }, part));
    }
  } else if constexpr (sizeof(complex<R>) == simd::vector_bytes / 4) {
    // A complex double fills a quarter of a vector: element e of four rows.
    QEL_UNROLL for (int e = 0; e < Depth / 2; ++e) {
      add(e,
          simd::load_quarters<complex<R>>([&](int q) QEL_LAMBDA { return row(h * half + q) + e; }));
    }
  } else {
    // A quarter holds elements e and e + 1 of a row: the even rows of the half in one vector and
    // the odd rows in another, whose low and high pairs of each quarter then interleave.
    QEL_UNROLL for (int e = 0; e < Depth / 2; e += 2) {
      const auto rows_from = [&](int first) QEL_LAMBDA {
        return simd::as<double>(simd::load_quarters<complex<R>>(
            [&](int q) QEL_LAMBDA { return row(h * half + 2 * q + first) + e; }));
      };
      const simd::vec<double> evens = rows_from(0), odds = rows_from(1);
      add(e, simd::as<complex<R>>(simd::shuffle(
                 evens, odds, [](int t) { return t % 2 ? simd::vec<double>::lanes + t - 1 : t; })));
      add(e + 1, simd::as<complex<R>>(simd::shuffle(evens, odds, [](int t) {
            return t % 2 ? simd::vec<double>::lanes + t : t + 1;
          })));
    }
  }
}

/// B's terms of a blocked step: w[d][c] is B(j + c, l + d) in every lane.
template <class R, int Columns, int Depth>
using step_terms = std::array<std::array<cvec<R>, Columns>, Depth>;

/// One step of `blocked_step`: the rows of `at` (`lanes` of a real vector) into C's rows i on, of
/// which rows end and on are not C's. Half of the rows at a time, which keeps fewer sums in
/// registers beside B's terms.
template <class R, int Columns, int Depth, class Lanes>
QEL_INLINE void blocked_rows(const step_terms<R, Columns, Depth>& w, const strided_rows<R>& at,
                             complex<R>* column, index ldc, index i, index end, Lanes lanes) {
  constexpr bool whole = std::is_same_v<Lanes, simd::whole>;
  constexpr int half = cvec<R>::lanes;
  const auto part = [&](int h) QEL_LAMBDA {
    if constexpr (whole)
      return simd::whole{};
    else
      return simd::up_to<complex<R>>(end - i - h * half);
  };
  std::array<cvec<R>, 2> singles;
  if constexpr (Depth == 1) singles = row_singles(at, lanes);
  QEL_UNROLL for (int h = 0; h < 2; ++h) {
    std::array<cvec<R>, Columns> sum;
    QEL_UNROLL for (int k = 0; k < Columns; ++k) {
      // In a register: folded into the first fused step, the load would cost a copy of the
      // pairs that the other columns still need.
      sum[k] = simd::pinned(simd::load(column + k * ldc + i + h * half, part(h)));
    }
    if constexpr (Depth == 1) {
      QEL_UNROLL for (int k = 0; k < Columns; ++k) sum[k] = fma(singles[h], w[0][k], sum[k]);
    } else {
      add_depth_pairs<R, Depth, whole>(
          [&](int t) QEL_LAMBDA { return at.template as<complex<R>>(t); }, h, part(h),
          [&](int e, cvec<R> pairs) QEL_LAMBDA {
            const cvec<R> even = simd::dup_re(pairs), odd = simd::dup_im(pairs);
            QEL_UNROLL for (int k = 0; k < Columns; ++k) {
              sum[k] = fma(even, w[2 * e][k], sum[k]);
              sum[k] = fma(odd, w[2 * e + 1][k], sum[k]);
            }
          });
    }
    QEL_UNROLL for (int k = 0; k < Columns; ++k) {
      simd::store(column + k * ldc + i + h * half, sum[k], part(h));
    }
  }
}

/// C(rows, j..j+Columns) += sum over l..l+Depth of A(l, i) B(j, l), l rising, a real vector's
/// width of rows (two vectors of C per column) a step. The B terms stay in registers over the
/// rows. Depth is 1, 4 or 8. The Depth values of a row lie side by side: a step loads them as
/// Depth / 2 complex elements, (l, l+1), (l+2, l+3) and so on, whose duplicated real and imaginary
/// parts are the (a, a) pairs of those l; a Depth of 1 duplicates each row's single value.
template <class R, int Columns, int Depth>
void blocked_step(const mixed_problem<R>& p, range rows, index j, index l) {
  static_assert(Depth == 1 || Depth % 2 == 0);
  const index lda = p.lda, ldc = p.ldc;
  step_terms<R, Columns, Depth> w;
  QEL_UNROLL for (int d = 0; d < Depth; ++d) {
    QEL_UNROLL for (int c = 0; c < Columns; ++c) {
      w[d][c] = simd::broadcast(p.b[j + c + (l + d) * p.ldb]);
    }
  }
  complex<R>* const column = p.c + j * ldc;
  // The rows a real vector's width a step, as `sweep` takes them, with A's rows carried along.
  strided_rows<R> at(p.a + l + rows.begin * lda, lda);
  constexpr int rows_a_step = simd::vec<R>::lanes;
  index i = rows.begin;
  for (; i + rows_a_step <= rows.end; i += rows_a_step, at.advance(rows_a_step)) {
    blocked_rows<R, Columns, Depth>(w, at, column, ldc, i, rows.end, simd::whole{});
  }
  if (i < rows.end)
    blocked_rows<R, Columns, Depth>(w, at, column, ldc, i, rows.end, simd::first<R>(rows.end - i));
}

/// Blocked form: C := op(A) op(B) in cache blocks, then C := C alpha. Inside a block the columns go
/// four at a time, each four depth values at a time, so that a row segment of A serves four columns
/// of C; every element of C is still one fused chain over rising l.
template <class R>
void blocked_form(const mixed_problem<R>& p) {
  constexpr index block_columns = 125, block_depth = 125, block_rows = 128, group = 4;
  const matrix_view<complex<R>> c{p.c, p.ldc};
  mscale<complex<R>>(p.m, p.n, complex<R>{}, c);
  for (index j0 = 0; j0 < p.n; j0 += block_columns)
    for (index l0 = 0; l0 < p.k; l0 += block_depth)
      for (index i0 = 0; i0 < p.m; i0 += block_rows) {
        const range rows{i0, min(i0 + block_rows, p.m)};
        const index j_end = min(j0 + block_columns, p.n), l_end = min(l0 + block_depth, p.k);
        index j = j0;
        for (; j + group <= j_end; j += group) {
          index l = l0;
          for (; l + group <= l_end; l += group) blocked_step<R, group, group>(p, rows, j, l);
          for (; l < l_end; ++l) blocked_step<R, group, 1>(p, rows, j, l);
        }
        // The columns left over one at a time, eight depth values a step.
        for (; j < j_end; ++j) {
          index l = l0;
          for (; l + 2 * group <= l_end; l += 2 * group)
            blocked_step<R, 1, 2 * group>(p, rows, j, l);
          for (; l < l_end; ++l) blocked_step<R, 1, 1>(p, rows, j, l);
        }
      }
  multiply_matrix<complex<R>>(p.m, p.n, p.alpha, c);
}

}  // namespace

template <class R>
void mixed_gemm_direct(const mixed_problem<R>& given) {
  if (given.n <= 0 || given.m <= 0) return;
  mixed_problem<R> p = given;
  p.k = max<index>(p.k, 0);
  const bool transposed = mixed_a_transposed(p.transa);
  const operation b_op = mixed_b_operation(p.transb);
  if (!transposed || b_op == operation::conjugate_transpose)
    return column_update_form(p, transposed, b_op);
  if (b_op == operation::transpose && p.beta == complex<R>{}) return blocked_form(p);
  dot_product_form(p, b_op);
}

template void mixed_gemm_direct<float>(const mixed_problem<float>&);
template void mixed_gemm_direct<double>(const mixed_problem<double>&);

}  // namespace qel::blas

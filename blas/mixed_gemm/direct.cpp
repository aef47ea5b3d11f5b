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

/// op(A)(i.., l) as (a, a) pairs, a real vector's width of rows from row i: loaded down a column of
/// A and duplicated, or gathered along a row of it straight into pairs, which takes fewer moves
/// than a vector of reals put together and then duplicated. `low` and `high` select the rows of the
/// two halves.
template <class R, class Lanes>
QEL_INLINE std::array<cvec<R>, 2> a_pairs(const mixed_problem<R>& p, bool transposed, index i,
                                          index l, Lanes lanes, simd::mask<complex<R>> low,
                                          simd::mask<complex<R>> high) {
  if (!transposed) return duplicated(simd::load(p.a + i + l * p.lda, lanes));
  const R* row = p.a + l + i * p.lda;
  const auto pairs = [&](const R* from, auto rows) QEL_LAMBDA {
    // Each row's address is the last one's plus the stride, which the compiler cannot see through:
    // it would otherwise keep every multiple of the stride apart, on the stack.
    std::array<const R*, cvec<R>::lanes> at;
    at[0] = from;
    QEL_UNROLL for (int t = 1; t < cvec<R>::lanes; ++t) at[t] = simd::unrelated(at[t - 1] + p.lda);
    return simd::as<complex<R>>(
        simd::assemble<R>([&](int s) QEL_LAMBDA { return *at[s / 2]; }, rows));
  };
  const R* second = row + cvec<R>::lanes * p.lda;
  if constexpr (std::is_same_v<Lanes, simd::whole>)
    return {pairs(row, simd::whole{}), pairs(second, simd::whole{})};
  else
    return {pairs(row, low), pairs(second, high)};
}

template <class R>
complex<R> b_element(const mixed_problem<R>& p, operation op, index l, index j) {
  if (op == operation::plain) return p.b[l + j * p.ldb];
  const complex<R> z = p.b[j + l * p.ldb];
  return conj_if(op == operation::conjugate_transpose, z);
}

/// C(rows, j) += sum over `depth` of op(A)(i, l) w(l, j), l rising, for the columns `columns`.
template <class R, class Weight>
void update_columns(const mixed_problem<R>& p, bool transposed, range rows, range columns,
                    range depth, Weight weight) {
  constexpr index block = 8, half = cvec<R>::lanes;
  for (index j = columns.begin; j < columns.end; ++j) {
    complex<R>* column = p.c + j * p.ldc;
    for (index l0 = depth.begin; l0 < depth.end; l0 += block) {
      const index depth_left = min(block, depth.end - l0);
      std::array<cvec<R>, block> w;
      for (index l = 0; l < depth_left; ++l) w[l] = simd::broadcast(weight(l0 + l, j));
      sweep<R>(rows.begin, rows.end, [&](index i, auto lanes) QEL_LAMBDA {
        const auto low = simd::up_to<complex<R>>(rows.end - i),
                   high = simd::up_to<complex<R>>(rows.end - i - half);
        cvec<R> c0 = simd::load(column + i, low), c1 = simd::load(column + i + half, high);
        for (index l = 0; l < depth_left; ++l) {
          const auto a = a_pairs(p, transposed, i, l0 + l, lanes, low, high);
          c0 = fma(a[0], w[l], c0);
          c1 = fma(a[1], w[l], c1);
        }
        simd::store(column + i, c0, low);
        simd::store(column + i + half, c1, high);
      });
    }
  }
}

/// Column-update forms: beta on a column, then the terms with alpha folded into w.
template <class R>
void column_update_form(const mixed_problem<R>& p, bool transposed, operation b_op) {
  for (index j = 0; j < p.n; ++j) {
    const matrix_view<complex<R>> column{p.c + j * p.ldc, p.ldc};
    apply_beta<complex<R>>(p.m, 1, p.beta, column);
  }
  update_columns(p, transposed, {0, p.m}, {0, p.n}, {0, p.k},
                 [&](index l, index j) { return mul(p.alpha, b_element(p, b_op, l, j)); });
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

/// C(rows, j..j+Columns) += sum over l..l+Depth of A(l, i) B(j, l), l rising, a real vector's
/// width of rows (two vectors of C per column) a step. The B terms stay in registers over the
/// rows. The four depth values of a row lie side by side: a step loads them as two complex
/// elements, (l, l+1) and (l+2, l+3), whose duplicated real and imaginary parts are the (a, a)
/// pairs of the four l.
template <class R, int Columns, int Depth>
void blocked_step(const mixed_problem<R>& p, range rows, index j, index l) {
  static_assert(Depth == 1 || Depth % 2 == 0);
  constexpr int half = cvec<R>::lanes;
  const index lda = p.lda, ldc = p.ldc;
  std::array<std::array<cvec<R>, Columns>, Depth> w;
  QEL_UNROLL for (int d = 0; d < Depth; ++d) {
    QEL_UNROLL for (int c = 0; c < Columns; ++c) {
      w[d][c] = simd::broadcast(p.b[j + c + (l + d) * p.ldb]);
    }
  }
  complex<R>* const column = p.c + j * ldc;
  const R* const a = p.a + l;
  sweep<R>(rows.begin, rows.end, [&](index i, auto lanes) QEL_LAMBDA {
    constexpr bool whole = std::is_same_v<decltype(lanes), simd::whole>;
    const auto part = [&](int h) QEL_LAMBDA {
      if constexpr (whole)
        return simd::whole{};
      else
        return simd::up_to<complex<R>>(rows.end - i - h * half);
    };
    std::array<std::array<cvec<R>, 2>, Columns> sum;
    QEL_UNROLL for (int c = 0; c < Columns; ++c) {
      QEL_UNROLL for (int h = 0; h < 2; ++h) {
        sum[c][h] = simd::load(column + c * ldc + i + h * half, part(h));
      }
    }
    if constexpr (Depth > 1) {
      // Each row's address is the last one's plus the stride, which keeps the multiples of the
      // stride off the stack.
      std::array<const complex<R>*, 2 * half> at;
      at[0] = reinterpret_cast<const complex<R>*>(a + i * lda);
      QEL_UNROLL for (int t = 1; t < 2 * half; ++t) {
        at[t] = simd::unrelated(
            reinterpret_cast<const complex<R>*>(reinterpret_cast<const R*>(at[t - 1]) + lda));
      }
      const auto add = [&](int h, int e, cvec<R> pairs) QEL_LAMBDA {
        const cvec<R> even = simd::dup_re(pairs), odd = simd::dup_im(pairs);
        QEL_UNROLL for (int c = 0; c < Columns; ++c) {
          sum[c][h] = fma(even, w[2 * e][c], sum[c][h]);
          sum[c][h] = fma(odd, w[2 * e + 1][c], sum[c][h]);
        }
      };
      QEL_UNROLL for (int h = 0; h < 2; ++h) {
        const complex<R>* const* const row = at.data() + h * half;
        if constexpr (!whole) {
          QEL_UNROLL for (int e = 0; e < Depth / 2; ++e) {
            add(h, e,
                simd::assemble<complex<R>>(
                    [&](int s) QEL_LAMBDA -> const complex<R>& { return row[s][e]; }, part(h)));
          }
        } else if constexpr (sizeof(complex<R>) == simd::vector_bytes / 4) {
          // A complex double fills a quarter of a vector: element e of four rows.
          QEL_UNROLL for (int e = 0; e < Depth / 2; ++e) {
            add(h, e,
                simd::load_quarters<complex<R>>([&](int q) QEL_LAMBDA { return row[q] + e; }));
          }
        } else {
          // A quarter holds elements e and e + 1 of a row: the even rows of the half in one vector
          // and the odd rows in another, whose low and high pairs of each quarter then interleave.
          QEL_UNROLL for (int e = 0; e < Depth / 2; e += 2) {
            const auto rows_from = [&](int first) QEL_LAMBDA {
              return simd::as<double>(simd::load_quarters<complex<R>>(
                  [&](int q) QEL_LAMBDA { return row[2 * q + first] + e; }));
            };
            const simd::vec<double> evens = rows_from(0), odds = rows_from(1);
            add(h, e, simd::as<complex<R>>(simd::shuffle(evens, odds, [](int t) {
                  return t % 2 ? simd::vec<double>::lanes + t - 1 : t;
                })));
            add(h, e + 1, simd::as<complex<R>>(simd::shuffle(evens, odds, [](int t) {
                  return t % 2 ? simd::vec<double>::lanes + t : t + 1;
                })));
          }
        }
      }
    } else {
      const auto pairs = a_pairs(p, true, i, l, lanes, simd::up_to<complex<R>>(rows.end - i),
                                 simd::up_to<complex<R>>(rows.end - i - half));
      QEL_UNROLL for (int c = 0; c < Columns; ++c) {
        QEL_UNROLL for (int h = 0; h < 2; ++h) sum[c][h] = fma(pairs[h], w[0][c], sum[c][h]);
      }
    }
    QEL_UNROLL for (int c = 0; c < Columns; ++c) {
      QEL_UNROLL for (int h = 0; h < 2; ++h) {
        simd::store(column + c * ldc + i + h * half, sum[c][h], part(h));
      }
    }
  });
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
  const bool transposed = !is_letter(p.transa, 'N');
  const operation b_op = mixed_b_operation(p.transb);
  if (!transposed || b_op == operation::conjugate_transpose)
    return column_update_form(p, transposed, b_op);
  if (b_op == operation::transpose && p.beta == complex<R>{}) return blocked_form(p);
  dot_product_form(p, b_op);
}

template void mixed_gemm_direct<float>(const mixed_problem<float>&);
template void mixed_gemm_direct<double>(const mixed_problem<double>&);

}  // namespace qel::blas

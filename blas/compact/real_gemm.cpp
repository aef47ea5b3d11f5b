// C := alpha op(A) op(B) + beta C on every full pack of a real compact batch.
//
// Whole packs (P = V) run one fused chain per element over rising k, c = fma(A, alpha B, c), in
// register blocks of 4 x 5; with alpha exactly 1 the factor is left out, and orders 3 and 4 are
// written out whole. The chain is the same in every block, in every transposition and in the
// unrolled orders, so all of them give the same bits.
//
// Narrow packs (P < V) keep each lane's own order: alpha goes on A, and the terms are summed in a
// fixed tree over k (`narrow_policy`), to which C is added last. They still fill whole vectors,
// with V / P rows of a column side by side.
#include "arith/fold.h"
#include "blas/compact/gemm.h"

namespace qel::blas::compact {
namespace {

using simd::vec;

/// Where op(X)(i, kk) lies, in element positions, for an operand stored plain or transposed.
template <bool Transposed>
constexpr index position(index i, index kk, index ld) {
  return Transposed ? kk + i * ld : i + kk * ld;
}

template <class R, bool TA, bool TB>
struct operands {
  const R* a;
  index lda;
  const R* b;
  index ldb;
  index p;

  const R* op_a(index i, index kk) const { return a + position<TA>(i, kk, lda) * p; }
  const R* op_b(index kk, index j) const { return b + position<!TB>(j, kk, ldb) * p; }
};

enum class factor { unit, alpha };

/// A Rows x Cols block of C at (i0, j0), V lanes wide.
template <class R, bool TA, bool TB, factor F, int Rows, int Cols>
void whole_block(const operands<R, TA, TB>& x, index k, R alpha, R* c, index ldc) {
  using V = vec<R>;
  constexpr index p = V::lanes;
  V sum[Rows][Cols];
  QEL_UNROLL for (int r = 0; r < Rows; ++r) QEL_UNROLL for (int q = 0; q < Cols; ++q) sum[r][q] =
      simd::load(c + (r + q * ldc) * p);
  const V factor(alpha);
  for (index kk = 0; kk < k; ++kk) {
    V column[Rows];
    QEL_UNROLL for (int r = 0; r < Rows; ++r) column[r] = simd::load(x.op_a(r, kk));
    QEL_UNROLL for (int q = 0; q < Cols; ++q) {
      V y = simd::load(x.op_b(kk, q));
      if constexpr (F == factor::alpha) y = factor * y;
      QEL_UNROLL for (int r = 0; r < Rows; ++r) sum[r][q] = fma(column[r], y, sum[r][q]);
    }
  }
  QEL_UNROLL for (int r = 0; r < Rows; ++r) QEL_UNROLL for (int q = 0; q < Cols; ++q)
      simd::store(c + (r + q * ldc) * p, sum[r][q]);
}

/// The rows of one block column: 4 at a time, then 2, then 1.
template <class R, bool TA, bool TB, factor F, int Cols>
void whole_columns(operands<R, TA, TB> x, index m, index k, R alpha, R* c, index ldc) {
  const index p = vec<R>::lanes;
  const auto rows = [&]<int Rows>(index i) {
    operands<R, TA, TB> at = x;
    at.a = x.op_a(i, 0);
    whole_block<R, TA, TB, F, Rows, Cols>(at, k, alpha, c + i * p, ldc);
  };
  index i = 0;
  for (; i + 4 <= m; i += 4) rows.template operator()<4>(i);
  if (m & 2) rows.template operator()<2>(i), i += 2;
  if (m & 1) rows.template operator()<1>(i);
}

template <class R, bool TA, bool TB, factor F>
void whole_product(const product<R>& call) {
  const index p = vec<R>::lanes;
  operands<R, TA, TB> x{call.a, call.lda, call.b, call.ldb, p};
  const auto columns = [&]<int Cols>(index j) {
    operands<R, TA, TB> at = x;
    at.b = x.op_b(0, j);
    whole_columns<R, TA, TB, F, Cols>(at, call.m, call.k, call.alpha, call.c + j * call.ldc * p,
                                      call.ldc);
  };
  index j = 0;
  for (; j + 5 <= call.n; j += 5) columns.template operator()<5>(j);
  if (call.n % 5 == 4) columns.template operator()<4>(j), j += 4;
  if (call.n % 5 & 2) columns.template operator()<2>(j), j += 2;
  if (call.n % 5 & 1) columns.template operator()<1>(j);
}

/// m = n = k = Order, with every step written out.
template <class R, int Order>
void unrolled_product(const product<R>& call) {
  operands<R, false, false> x{call.a, call.lda, call.b, call.ldb, vec<R>::lanes};
  whole_block<R, false, false, factor::unit, Order, Order>(x, Order, call.alpha, call.c, call.ldc);
}

/// How a narrow pack sums the terms of one element. Steps come in blocks of `block`, each step
/// in an accumulator of its own; a block of 128 is first folded into 16 accumulators by the tree
/// ((W0 + W1) + (W2 + W3)) + ((W4 + W5) + (W6 + W7)). The steps after the last block are chained
/// onto C (`chained_rest`) or summed 16 at a time into the 16 accumulators.
template <class R>
struct narrow_policy;
template <>
struct narrow_policy<double> {
  static constexpr index block = 16;
  static constexpr bool chained_rest = true;
};
template <>
struct narrow_policy<float> {
  static constexpr index block = 128;
  static constexpr bool chained_rest = false;
};

/// The fold of the 16 accumulators: u(l) = a(l) + a(l + 8), then the tree of R's vector lanes
/// over the u, (t0 + t3) + (t1 + t2) with t(l) = u(l) + u(l + 4) in double precision and
/// ((u0 + u6) + (u2 + u4)) + ((u1 + u7) + (u3 + u5)) in single.
template <class R, class V>
QEL_INLINE V fold16(const V* a) {
  if constexpr (std::is_same_v<R, double>)
    return fold_values<16, 8, 4, 3, 1>(a);
  else
    return fold_values<16, 8, 6, 2, 1>(a);
}

/// The vector whose row r (the P lanes from r P on) is the group at `from(r)`, for Rows = V / P.
template <class R, int Rows, class Source>
QEL_INLINE vec<R> rows_of(Source from) {
  if constexpr (Rows == 1)
    return simd::load(from(0));
  else if constexpr (Rows == 2)
    return simd::load_halves(from(0), from(1));
  else if constexpr (Rows == 4)
    return simd::load_quarters<R>(from);
  else
    return simd::assemble<R>([&](int r) QEL_LAMBDA -> const R& { return *from(r); });
}

/// The group of P reals at `from`, Rows times over.
template <class R, int Rows>
QEL_INLINE vec<R> repeated(const R* from) {
  if constexpr (Rows == vec<R>::lanes)
    return vec<R>(*from);
  else if constexpr (Rows == 4)  // 16 bytes, as one complex double.
    return simd::as<R>(simd::broadcast<cdouble>(*reinterpret_cast<const cdouble*>(from)));
  else
    return simd::load_halves(from, from);
}

/// The steps of one element of a narrow pack, a(kk) b(kk) for kk < k, in double precision: each
/// step of the blocks of 16 in an accumulator of its own, folded by `fold16`, and the steps after
/// them chained onto c.
template <class R, class V, class A, class B>
QEL_INLINE V chained_rest_sum(index k, index blocks, A a, B b, V c) {
  static_assert(narrow_policy<R>::block == 16);
  V sums[16];
  QEL_UNROLL for (int l = 0; l < 16; ++l) sums[l] = V{};
  for (index kk0 = 0; kk0 < blocks; kk0 += 16)
    QEL_UNROLL for (int l = 0; l < 16; ++l) sums[l] = fma(b(kk0 + l), a(kk0 + l), sums[l]);
  for (index kk = blocks; kk < k; ++kk) c = fma(a(kk), b(kk), c);
  return (blocks > 0 ? fold16<R>(sums) : V{}) + c;
}

/// The same in single precision: the blocks of 128 a step an accumulator, folded into 16 by the
/// tree of eight, and the steps after them summed 16 at a time into the 16; then their fold, and c.
template <class R, class V, class A, class B>
QEL_INLINE V blocked_rest_sum(index k, index blocks, A a, B b, V c) {
  constexpr index block = narrow_policy<R>::block;
  V sums[16];
  QEL_UNROLL for (int l = 0; l < 16; ++l) sums[l] = V{};
  if (blocks > 0) {
    V w[block];
    for (V& v : w) v = V{};
    for (index kk0 = 0; kk0 < blocks; kk0 += block)
      for (int l = 0; l < block; ++l) w[l] = fma(b(kk0 + l), a(kk0 + l), w[l]);
    QEL_UNROLL for (int l = 0; l < 16; ++l) {
      const auto g = [&](int n) QEL_LAMBDA { return w[16 * n + l]; };
      sums[l] = ((g(0) + g(1)) + (g(2) + g(3))) + ((g(4) + g(5)) + (g(6) + g(7)));
    }
  }
  for (index kk0 = blocks; kk0 < k; kk0 += 16)
    QEL_UNROLL for (int l = 0; l < 16; ++l) if (kk0 + l < k) sums[l] =
        fma(b(kk0 + l), a(kk0 + l), sums[l]);
  return fold16<R>(sums) + c;
}

/// The order in which `side_by_side` takes the 16 steps of a block: four quads
/// Q = (a(w) + a(x)) + (a(y) + a(z)), folded as (Q0 + Q1) + (Q2 + Q3), which is the tree of
/// `fold16`: Q0 = t0, Q1 = t3, Q2 = t1, Q3 = t2.
inline constexpr int narrow_quads[4][4] = {
    {0, 8, 4, 12}, {3, 11, 7, 15}, {1, 9, 5, 13}, {2, 10, 6, 14}};

/// One block of k for G row groups by Q columns of a narrow pack, side by side: each accumulator
/// takes one step, each step of A and of B is loaded once for all of them, and the fold of each
/// quad starts as soon as its steps are there. The steps after the block are chained onto C.
template <class R, int Rows, bool TA, bool TB, bool Unit, int G, int Q>
QEL_INLINE void side_by_side(const product<R>& call, const operands<R, TA, TB>& x, vec<R> alpha,
                             index i, index j) {
  using V = vec<R>;
  constexpr index p = V::lanes / Rows;
  const index k = call.k;
  const V zero{};
  const auto a = [&](int g, index kk) QEL_LAMBDA {
    const V v = simd::load(x.op_a(i + g * Rows, kk));
    return Unit ? v : alpha * v;
  };
  // Steps u = 0 and 1 write each half and each sum before a later step reads it. In the
  // portable build the steps stay a loop, through which g++ does not see that.
#if defined(QEL_PORTABLE) && defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
  V sum[G][Q], half[G][Q];
#if defined(QEL_PORTABLE) && defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  QEL_UNROLL for (int u = 0; u < 4; ++u) {
    V term[4][G][Q];
    QEL_UNROLL for (int n = 0; n < 4; ++n) {
      const int kk = narrow_quads[u][n];
      V column[G];
      QEL_UNROLL for (int g = 0; g < G; ++g) column[g] = a(g, kk);
      QEL_UNROLL for (int q = 0; q < Q; ++q) {
        const V y = repeated<R, Rows>(x.op_b(kk, j + q));
        QEL_UNROLL for (int g = 0; g < G; ++g) term[n][g][q] = fma(y, column[g], zero);
      }
    }
    QEL_UNROLL for (int g = 0; g < G; ++g) QEL_UNROLL for (int q = 0; q < Q; ++q) {
      const V quad = (term[0][g][q] + term[1][g][q]) + (term[2][g][q] + term[3][g][q]);
      if (u == 0 || u == 2)
        half[g][q] = quad;
      else if (u == 1)
        sum[g][q] = half[g][q] + quad;
      else
        sum[g][q] = sum[g][q] + (half[g][q] + quad);
    }
  }
  QEL_UNROLL for (int g = 0; g < G; ++g) QEL_UNROLL for (int q = 0; q < Q; ++q) {
    R* const to = call.c + (i + g * Rows + (j + q) * call.ldc) * p;
    V last = simd::load(to);
    for (index kk = 16; kk < k; ++kk)
      last = fma(a(g, kk), repeated<R, Rows>(x.op_b(kk, j + q)), last);
    simd::store(to, sum[g][q] + last);
  }
}

/// A narrow pack puts Rows = V / P rows of one column of C in a vector: rows i .. i + Rows - 1 of
/// a column lie side by side, those of op(A) too where A is plain, and every element of op(B) has
/// its P lanes repeated Rows times. So each lane of the vector carries one lane of one element,
/// and runs that lane's own order. Alpha is left out where it is exactly 1 (`Unit`), which
/// changes no value.
template <class R, int Rows, bool TA, bool TB, bool Unit>
void narrow_product(const product<R>& call) {
  using V = vec<R>;
  using policy = narrow_policy<R>;
  constexpr index p = V::lanes / Rows;
  const index k = call.k, blocks = k / policy::block * policy::block;
  if (k <= 0) return;
  const operands<R, TA, TB> x{call.a, call.lda, call.b, call.ldb, p};
  const V alpha(call.alpha);
  // One element, `live` rows of it (`lanes` of the vector) present, in its precision's order.
  const auto element = [&](index i, index j, index live, auto lanes) QEL_LAMBDA {
    const auto a = [&](index kk) QEL_LAMBDA {
      V v;
      if constexpr (TA)  // A short vector repeats its last row.
        v = rows_of<R, Rows>([&](int r)
                                 QEL_LAMBDA { return x.op_a(i + (r < live ? r : live - 1), kk); });
      else
        v = simd::load(x.op_a(i, kk), lanes);
      return Unit ? v : alpha * v;
    };
    const auto b = [&](index kk) QEL_LAMBDA { return repeated<R, Rows>(x.op_b(kk, j)); };
    R* const to = call.c + (i + j * call.ldc) * p;
    const V c = simd::load(to, lanes);
    if constexpr (policy::chained_rest)
      simd::store(to, chained_rest_sum<R>(k, blocks, a, b, c), lanes);
    else
      simd::store(to, blocked_rest_sum<R>(k, blocks, a, b, c), lanes);
  };
  const index whole_rows = call.m / Rows * Rows, live = call.m - whole_rows;
  const bool one_block = policy::chained_rest && !TA && blocks == 16;
  // Two row groups by one column measured best: two columns as well hold too many sums.
  constexpr int G = 2, Q = 1;
  index j = 0;
  if (one_block)
    for (; j + Q <= call.n; j += Q) {
      index i = 0;
      for (; i + G * Rows <= whole_rows; i += G * Rows)
        side_by_side<R, Rows, TA, TB, Unit, G, Q>(call, x, alpha, i, j);
      for (; i < whole_rows; i += Rows)
        side_by_side<R, Rows, TA, TB, Unit, 1, Q>(call, x, alpha, i, j);
      if (live > 0)
        for (int q = 0; q < Q; ++q) element(whole_rows, j + q, live, simd::first<R>(live * p));
    }
  for (; j < call.n; ++j) {
    for (index i = 0; i < whole_rows; i += Rows) element(i, j, Rows, simd::whole{});
    if (live > 0) element(whole_rows, j, live, simd::first<R>(live * p));
  }
}

template <class R, bool TA, bool TB, bool Unit>
void narrow_pack(const product<R>& call) {
  constexpr int lanes = vec<R>::lanes;
  if (call.p == lanes / 4) return narrow_product<R, 4, TA, TB, Unit>(call);
  if (call.p == lanes / 2) return narrow_product<R, 2, TA, TB, Unit>(call);
  narrow_product<R, lanes, TA, TB, Unit>(call);
}

template <class R, bool TA, bool TB>
void pack_product(const product<R>& call, bool unit_alpha) {
  if (call.p < vec<R>::lanes)
    return unit_alpha ? narrow_pack<R, TA, TB, true>(call) : narrow_pack<R, TA, TB, false>(call);
  if (call.m <= 0 || call.n <= 0 || call.k <= 0) return;
  if constexpr (!TA && !TB) {
    if (unit_alpha && call.m == call.n && call.n == call.k) {
      if (call.m == 3) return unrolled_product<R, 3>(call);
      if (call.m == 4) return unrolled_product<R, 4>(call);
    }
  }
  if (unit_alpha && !TA && !TB) return whole_product<R, TA, TB, factor::unit>(call);
  whole_product<R, TA, TB, factor::alpha>(call);
}

}  // namespace

template <class R>
void gemm(const gemm_call<R>& call) {
  const bool row_major = computes_row_major(call.layout);
  const bool ta = is_letter(call.transa, 'T') || is_letter(call.transa, 'C');
  const bool tb = is_letter(call.transb, 'T') || is_letter(call.transb, 'C');
  const bool tx = row_major ? tb : ta, ty = row_major ? ta : tb;
  const index p = product_width<R>(call.format), packs = call.nm / p;
  if (packs <= 0) return;
  product<R> pack{row_major ? call.n : call.m,
                  row_major ? call.m : call.n,
                  call.k,
                  call.alpha,
                  row_major ? call.b : call.a,
                  row_major ? call.ldb : call.lda,
                  row_major ? call.a : call.b,
                  row_major ? call.lda : call.ldb,
                  call.c,
                  call.ldc,
                  p};
  scale_packs(packs, pack.m, pack.n, call.beta, call.c, call.ldc, p);
  // Sizes below zero are outside the contract; they do nothing.
  if (pack.m < 0 || pack.n < 0 || pack.k < 0) return;
  const index stride_x = pack_reals<R>(p, pack.lda, tx ? pack.m : pack.k);
  const index stride_y = pack_reals<R>(p, pack.ldb, ty ? pack.k : pack.n);
  const index stride_c = pack_reals<R>(p, pack.ldc, pack.n);
  const bool unit = !tx && !ty && call.alpha == R(1);
  for (index q = 0; q < packs; ++q, pack.a += stride_x, pack.b += stride_y, pack.c += stride_c) {
    if (!tx && !ty) {
      simd::prefetch<simd::cache::l2>(pack.a);
      simd::prefetch<simd::cache::l2>(pack.b);
      simd::prefetch<simd::cache::l2>(pack.c);
    }
    if (tx)
      ty ? pack_product<R, true, true>(pack, false) : pack_product<R, true, false>(pack, false);
    else
      ty ? pack_product<R, false, true>(pack, false) : pack_product<R, false, false>(pack, unit);
  }
}

template void gemm<float>(const gemm_call<float>&);
template void gemm<double>(const gemm_call<double>&);

}  // namespace qel::blas::compact

// One thread's share of C := alpha A B + beta C over the block rows of a BSR matrix A, with B and C
// dense, both stored by rows or both by columns.
//
// Each block row sums into a zeroed tile of b x n_cols values laid out like C, which then merges
// into C: C := beta C + tile, fused for real values and with C leading beta for complex ones, or,
// when beta is zero, a copy that never reads C. Without a tile the block row of C is scaled by beta
// (cleared for zero) first and the blocks add straight into it. Every block adds by itself:
//
//   sizes 2 and 3, row sums:
//     dest(r, j) += alpha (a(r, 0) B(0, j) + ... + a(r, b-1) B(b-1, j))
//   other sizes, dense by rows:
//     for l, r:  s = a(r, l) alpha;  dest(r, j) += B(l, j) s
//   other sizes, dense by columns:
//     for j, l:  s = B(l, j) alpha;  dest(r, j) += a(r, l) s
//
// where B(l, j) is row q b + l of B for the block's column q. Real values fuse each step of a sum;
// complex ones round each product and then add it.
#pragma once

#include <algorithm>

#include "simd/gather.h"
#include "support/beta.h"
#include "support/blocks.h"
#include "support/bsr.h"
#include "support/buffer.h"

namespace qel::sparse {

/// B, C or the tile: element (r, j) at r + j ld by columns and at r ld + j by rows. A run along a
/// row (by rows) or down a column (by columns) is contiguous.
template <class T>
struct dense_rows {
  T* data;
  index ld;
  bool by_columns;

  T* at(index r, index j) const { return by_columns ? data + r + j * ld : data + r * ld + j; }
  T& operator()(index r, index j) const { return *at(r, j); }
  /// The rows from r on.
  dense_rows from(index r) const { return {at(r, 0), ld, by_columns}; }
};

template <class T>
constexpr rounding product_rounding = is_complex<T> ? rounding::separate : rounding::fused;

/// dest[r] += a[r stride] s for r < n: the fused step for real values, the product a s rounded
/// first for complex ones. A stride other than 1 gathers a column of a block stored by rows.
template <class T>
void add_scaled_lane_run(index n, T s, const T* a, index stride, T* dest) {
  constexpr rounding R = product_rounding<T>;
  const auto factor = simd::broadcast(s);
  sweep<T>(0, n, [&](index r, auto lanes) QEL_LAMBDA {
    const auto column =
        stride == 1 ? simd::load(a + r, lanes) : simd::load_strided(a + r * stride, stride, lanes);
    simd::store(dest + r, add_term<R>(column, factor, simd::load(dest + r, lanes)), lanes);
  });
}

/// Adds alpha A_k B_q, of one block k in block column q, into the b x n destination.
template <class T, layout Order>
void add_block_times_rows(square_block<T, Order> a, dense_rows<const T> bq, T alpha, index n,
                          dense_rows<T> dest) {
  constexpr rounding R = product_rounding<T>;
  const index b = a.size;
  if (b == 2 || b == 3) {
    // Row sums, alpha applied to each.
    const auto alphas = simd::broadcast(alpha);
    for (index r = 0; r < b; ++r) {
      if (!dest.by_columns) {
        T* out = dest.at(r, 0);
        sweep<T>(0, n, [&](index j, auto lanes) QEL_LAMBDA {
          auto t = mul(simd::broadcast(a(r, 0)), simd::load(bq.at(0, j), lanes));
          for (index l = 1; l < b; ++l)
            t = add_term<R>(simd::broadcast(a(r, l)), simd::load(bq.at(l, j), lanes), t);
          simd::store(out + j, add_term<R>(alphas, t, simd::load(out + j, lanes)), lanes);
        });
      } else {
        for (index j = 0; j < n; ++j) {
          T t = mul(a(r, 0), bq(0, j));
          for (index l = 1; l < b; ++l) t = add_term<R>(a(r, l), bq(l, j), t);
          dest(r, j) = add_term<R>(alpha, t, dest(r, j));
        }
      }
    }
  } else if (!dest.by_columns) {
    // Each element takes the block's b steps in rising l, a strip of a row of dest held in
    // registers across them. B is by rows too: row l of it starts at bq.data + l ld.
    using V = simd::vec<T>;
    constexpr int strip = 4;
    for (index r = 0; r < b; ++r) {
      T* out = dest.at(r, 0);
      const auto factor = [&](index l) QEL_LAMBDA { return simd::broadcast(mul(a(r, l), alpha)); };
      index j = 0;
      for (; j + strip * V::lanes <= n; j += strip * V::lanes) {
        V sums[strip];
        QEL_UNROLL for (int u = 0; u < strip; ++u) sums[u] = simd::load(out + j + u * V::lanes);
        for (index l = 0; l < b; ++l) {
          const V f = factor(l);
          QEL_UNROLL for (int u = 0; u < strip; ++u) sums[u] = add_term<R, lead::second>(
              f, simd::load(bq.data + l * bq.ld + j + u * V::lanes), sums[u]);
        }
        QEL_UNROLL for (int u = 0; u < strip; ++u) simd::store(out + j + u * V::lanes, sums[u]);
      }
      sweep<T>(j, n, [&](index t, auto lanes) QEL_LAMBDA {
        auto sum = simd::load(out + t, lanes);
        for (index l = 0; l < b; ++l)
          sum =
              add_term<R, lead::second>(factor(l), simd::load(bq.data + l * bq.ld + t, lanes), sum);
        simd::store(out + t, sum, lanes);
      });
    }
  } else if (b <= simd::vec<T>::lanes) {
    // A column of dest stays in a register across the block's b steps, and the block's columns,
    // gathered b apart when it is stored by rows, are loaded once for all n columns.
    using V = simd::vec<T>;
    constexpr bool by_columns = Order == layout::column_major;
    const auto lanes = simd::first<T>(b);
    V columns[V::lanes];
    for (index l = 0; l < b; ++l)
      columns[l] = by_columns ? simd::load(a.values + l * b, lanes)
                              : simd::load_strided(a.values + l, b, lanes);
    // Eight columns at a time, so that eight chains of steps, enough to cover the latency of a
    // fused step, run side by side.
    constexpr int strip = 8;
    index j = 0;
    for (; j + strip <= n; j += strip) {
      // B is by columns too: column j of it starts at bq.data + j ld.
      const T* x = bq.data + j * bq.ld;
      // The factors alpha B first, so that each step is one fused step on a broadcast load.
      T factors[V::lanes][strip];
      for (index l = 0; l < b; ++l)
        QEL_UNROLL for (int u = 0; u < strip; ++u) factors[l][u] = mul(x[l + u * bq.ld], alpha);
      V sums[strip];
      QEL_UNROLL for (int u = 0; u < strip; ++u) sums[u] = simd::load(dest.at(0, j + u), lanes);
      for (index l = 0; l < b; ++l) {
        QEL_UNROLL for (int u = 0; u < strip; ++u) sums[u] =
            add_term<R>(columns[l], simd::broadcast(factors[l][u]), sums[u]);
      }
      QEL_UNROLL for (int u = 0; u < strip; ++u) simd::store(dest.at(0, j + u), sums[u], lanes);
    }
    for (; j < n; ++j) {
      T* out = dest.at(0, j);
      const T* x = bq.data + j * bq.ld;
      V sum = simd::load(out, lanes);
      for (index l = 0; l < b; ++l)
        sum = add_term<R>(columns[l], simd::broadcast(mul(x[l], alpha)), sum);
      simd::store(out, sum, lanes);
    }
  } else {
    // A column of the block: contiguous by columns, b apart by rows.
    const bool by_columns = Order == layout::column_major;
    for (index j = 0; j < n; ++j)
      for (index l = 0; l < b; ++l)
        add_scaled_lane_run(b, mul(bq(l, j), alpha), a.values + (by_columns ? l * b : l),
                            by_columns ? 1 : b, dest.at(0, j));
  }
}

/// The b x n block of C that block row i writes, segment by segment: its rows by rows, its columns
/// by columns. `visit(segment, length)`, segment s starting at `c.data + s ldc`.
template <class T, class Visit>
void for_each_segment(dense_rows<T> c, index b, index n, Visit visit) {
  const index count = c.by_columns ? n : b, length = c.by_columns ? b : n;
  for (index s = 0; s < count; ++s) visit(s, length);
}

template <class T, class I, layout Order>
void bsr_times_dense_tiled(range block_rows, index n, bsr_view<T, I, Order> a, T alpha,
                           dense_rows<const T> b, T beta, dense_rows<T> c) {
  const index bs = a.size;
  // Requested whatever the slice; a refusal runs the whole call in place.
  const heap_buffer<T> tile(bs * n, 128);
  if (block_rows.empty() || n < 1 || bs < 1) return;
  const bool beta_zero = beta == T{};
  const index tile_ld = c.by_columns ? bs : n;
  for (index i = block_rows.begin; i < block_rows.end; ++i) {
    const dense_rows<T> ci = c.from(i * bs);
    dense_rows<T> dest{tile.data(), tile_ld, c.by_columns};
    if (tile) {
      std::fill_n(tile.data(), bs * n, T{});
    } else {
      dest = ci;
      for_each_segment(ci, bs, n, [&](index s, index length) {
        scale_or_clear(length, beta, ci.data + s * ci.ld);
      });
    }
    const range blocks = a.positions(i);
    for (index k = blocks.begin; k < blocks.end; ++k)
      add_block_times_rows(a.at(k), b.from(a.column(k) * bs), alpha, n, dest);
    if (!tile) continue;
    for_each_segment(ci, bs, n, [&](index s, index length) {
      T* out = ci.data + s * ci.ld;
      const T* sum = tile.data() + s * tile_ld;
      if (beta_zero) return (void)std::copy_n(sum, length, out);
      const auto betas = simd::broadcast(beta);
      sweep<T>(0, length, [&](index e, auto lanes) QEL_LAMBDA {
        simd::store(out + e,
                    add_term<product_rounding<T>, lead::second>(betas, simd::load(out + e, lanes),
                                                                simd::load(sum + e, lanes)),
                    lanes);
      });
    });
  }
}

}  // namespace qel::sparse

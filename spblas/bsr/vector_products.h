// Products of one thread's slice of block rows with a vector.
//
//   general    y := alpha A x + beta y on the slice's segments of y; beta = 0 never reads y
//   symmetric  y += alpha A x, one triangle of blocks stored, each block also mirrored
//
// The general product keeps b row sums per block row for the block sizes 2 to 6, and applies alpha
// to each finished sum: an empty block row then gets alpha 0. Any other size scales y first and
// applies alpha to each block entry (zero-based) or to each element of x (one-based); the
// zero-based sizes 10, 14 and 18 add each block's rows to y in groupings of their own.
#pragma once

#include <initializer_list>
#include <utility>

#include "simd/gather.h"
#include "spblas/bsr/arrays.h"
#include "spblas/member.h"
#include "support/dispatch.h"

namespace qel::spblas {

template <class T, class I, int Base>
struct bsr_vector_product {
  range rows;  ///< Block rows, from 0.
  bsr_arrays<T, I, Base> a;
  T alpha, beta;
  const T* x;
  T* y;
};

/// The order of a block row's b products B(r, c) v_c.
enum class row_order {
  rising,        ///< Left to right, from the first product.
  falling,       ///< fma(B(r, 0), v_0, fma(B(r, 1), v_1, ... B(r, b-1) v_(b-1))).
  second_first,  ///< B(r, 1) v_1, then column 0 fused into it, then columns 2, 3, ... fused.
};

/// Where the blocks beyond the whole groups of `lanes` go.
enum class row_tail {
  lanes,   ///< Into the lanes, as one more, partial group.
  scalar,  ///< One at a time into a sum of their own, added after the lanes' fold.
  total,   ///< One at a time into the block row's total, to which the lanes' fold is added.
};

/// How the block sizes 2 to 6 sum a block row. Its blocks go in turn to `lanes` sums (block k to
/// lane k mod lanes), which are folded once per chunk of `chunk` blocks (0: one chunk).
struct row_sum_policy {
  int lanes = 1;
  row_order whole = row_order::rising, rest = row_order::rising;
  rounding sums = rounding::separate;  ///< Also of beta y + alpha S.
  row_tail tail = row_tail::lanes;
  index chunk = 0;
};

template <class T, int Base>
constexpr row_sum_policy row_sum_policy_of(int size) {
  using enum row_order;
  if constexpr (Base == 1) {
    if (std::is_same_v<T, float>) return {.whole = second_first, .sums = rounding::fused};
    return {};
  } else if constexpr (is_complex<T>) {
    const int lanes = is_single<T> ? 8 : 4;
    if (size <= 4) return {.lanes = lanes, .tail = row_tail::scalar};
    return {.lanes = lanes, .tail = is_single<T> ? row_tail::lanes : row_tail::total, .chunk = 64};
  } else {
    return {.lanes = is_single<T> ? 16 : 8,
            .whole = falling,
            .rest = second_first,
            .sums = rounding::fused};
  }
}

/// The sum of the b products entry(c) x(c) in the given order; the values may be vectors.
template <row_order Order, rounding Rounding, class Entry, class X>
QEL_INLINE auto ordered_sum(index b, Entry entry, X x) {
  if constexpr (Order == row_order::falling) {
    auto sum = mul(entry(b - 1), x(b - 1));
    for (index c = b - 2; c >= 0; --c) sum = add_product(entry(c), x(c), sum);
    return sum;
  } else if constexpr (Order == row_order::second_first) {
    auto sum = add_product(x(0), entry(0), mul(entry(1), x(1)));
    for (index c = 2; c < b; ++c) sum = add_product(x(c), entry(c), sum);
    return sum;
  } else {
    auto sum = mul(entry(0), x(0));
    for (index c = 1; c < b; ++c) sum = add_term<Rounding>(entry(c), x(c), sum);
    return sum;
  }
}

/// The sum of the lanes: pairs at half the width apart first, then the trees of each width.
template <class T>
QEL_INLINE T fold_lanes(const T* lane, int lanes) {
  if (lanes == 1) return lane[0];
  if (lanes == 4) return (lane[0] + lane[2]) + (lane[1] + lane[3]);
  if (lanes == 8 && is_complex<T>)
    return ((lane[0] + lane[4]) + (lane[2] + lane[6])) +
           ((lane[1] + lane[5]) + (lane[3] + lane[7]));
  if (lanes == 8) {
    T w[4];
    for (int l = 0; l < 4; ++l) w[l] = lane[l + 4] + lane[l];
    return (w[2] + w[1]) + (w[3] + w[0]);
  }
  T q[8];
  for (int l = 0; l < 8; ++l) q[l] = lane[l + 8] + lane[l];
  return ((q[7] + q[1]) + (q[5] + q[3])) + ((q[6] + q[0]) + (q[4] + q[2]));
}

/// y := beta y + scaled, or scaled alone when beta is zero.
template <rounding Rounding, class T>
QEL_INLINE T updated(T beta, bool reads_y, T y, T scaled) {
  return reads_y ? add_term<Rounding>(beta, y, scaled) : scaled;
}

/// The path of a block size with a body of its own: Size row sums, and alpha on each finished one.
/// Where the policy has as many lanes as a vector, a group of blocks is one vector step: lane l
/// takes the group's block l, whose entries and x elements are put together across the blocks.
template <int Size, class T, class I, int Base>
void general_rows_fixed(const bsr_vector_product<T, I, Base>& p) {
  constexpr row_sum_policy P = row_sum_policy_of<T, Base>(Size);
  constexpr int W = P.lanes;
  constexpr bool in_vectors = W > 1 && W == simd::vec<T>::lanes;
  const bool reads_y = !(p.beta == T{});
  const auto add_one = [&]<row_order Order>(index q, constant<Order>, T* sums) QEL_LAMBDA {
    const square_block<T, bsr_arrays<T, I, Base>::order> block{p.a.values + q * Size * Size, Size};
    const T* v = p.x + p.a.column(q) * Size;
    QEL_UNROLL for (int r = 0; r < Size; ++r) sums[r] += ordered_sum<Order, P.sums>(
        Size, [&](index c) { return block(r, c); }, [&](index c) { return v[c]; });
  };
  for (index i = p.rows.begin; i < p.rows.end; ++i) {
    T total[Size] = {};
    const range blocks = p.a.positions(i);
    const index chunk = P.chunk > 0 ? P.chunk : max<index>(blocks.size(), 1);
    for (index begin = blocks.begin; begin < blocks.end; begin += chunk) {
      const index count = min(chunk, blocks.end - begin), whole = count / W * W;
      T lane[W][Size] = {}, tail[Size] = {};
      if constexpr (in_vectors) {
        simd::vec<T> sums[Size] = {};
        const auto add_group = [&]<row_order Order>(index k, auto lanes,
                                                    constant<Order>) QEL_LAMBDA {
          const index first = begin + k;
          simd::vec<T> xs[Size];
          QEL_UNROLL for (int c = 0; c < Size; ++c) xs[c] = simd::assemble<T>(
              [&](int l) QEL_LAMBDA { return p.x[p.a.column(first + l) * Size + c]; }, lanes);
          QEL_UNROLL for (int r = 0; r < Size; ++r) {
            const auto entry = [&](index c) QEL_LAMBDA {
              return simd::assemble<T>(
                  [&](int l)
                      QEL_LAMBDA { return p.a.values[(first + l) * Size * Size + r * Size + c]; },
                  lanes);
            };
            sums[r] =
                sums[r] + ordered_sum<Order, P.sums>(Size, entry, [&](index c) { return xs[c]; });
          }
        };
        for (index k = 0; k < whole; k += W) add_group(k, simd::whole{}, constant<P.whole>{});
        if (P.tail == row_tail::lanes && whole < count)
          add_group(whole, simd::first<T>(count - whole), constant<P.rest>{});
        QEL_UNROLL for (int r = 0; r < Size; ++r) {
          T parts[W];
          simd::store(parts, sums[r]);
          for (int l = 0; l < W; ++l) lane[l][r] = parts[l];
        }
      } else {
        for (index k = 0; k < whole; ++k) {
          T* sums = lane[k % W];
          add_one(begin + k, constant<P.whole>{}, sums);
        }
      }
      if (!in_vectors || P.tail != row_tail::lanes)
        for (index k = whole; k < count; ++k)
          add_one(begin + k, constant<P.rest>{},
                  P.tail == row_tail::lanes    ? lane[k % W]
                  : P.tail == row_tail::scalar ? tail
                                               : total);
      QEL_UNROLL for (int r = 0; r < Size; ++r) {
        T lanes_of_row[W];
        for (int l = 0; l < W; ++l) lanes_of_row[l] = lane[l][r];
        const T folded = fold_lanes(lanes_of_row, W);
        if (P.tail == row_tail::scalar)
          total[r] = folded + tail[r];
        else if (P.chunk > 0)
          total[r] = folded + total[r];
        else
          total[r] = folded;
      }
    }
    T* out = p.y + i * Size;
    QEL_UNROLL for (int r = 0; r < Size; ++r) out[r] =
        updated<P.sums>(p.beta, reads_y, out[r], mul(p.alpha, total[r]));
  }
}

/// The zero-based block sizes 10, 14 and 18 scale y first and then add each block's products to
/// it, row by row, in a fixed grouping of their own. A row's terms, with u_c = alpha B(r, c) and
/// F(a, b) = u_a v_a + u_b v_b (the second product rounded, then one fused step):
///
///   real, 10      (((u_6 v_6 + (u_8 v_8 + y)) + F(7, 9)) + (F(2, 4) + F(3, 5))) + F(0, 1),
///                 each of the two inner sums with y one fused step
///   real, 14      rows 0-7 a tree of F (double) or a fused chain over rising c (single);
///                 rows 8-13 a tree of the unscaled products, then alpha on the block's row sum
///   real, 18      the first 16 products folded as the vector's lanes, the last two unscaled and
///                 fused with alpha, y added inside (even rows) or outside (odd rows)
///   complex, 10   y + u_0 v_0 + ... + u_9 v_9, rising
///   complex, 14   that for the first 8 (single) or 12 (double) rows; the rest y + alpha s, with s
///                 the block's row sum
///   complex, 18   the first 16 products folded as the vector's lanes, then y + p_16 + p_17
struct wide_row_policy {
  int lanes;        ///< Of one vector.
  int vector_rows;  ///< Of the block size 14, the rows whose entries are scaled by alpha.
};

template <class T>
constexpr wide_row_policy wide_row_policy_of() {
  if constexpr (is_complex<T>)
    return {.lanes = is_single<T> ? 8 : 4, .vector_rows = is_single<T> ? 8 : 12};
  else
    return {.lanes = is_single<T> ? 16 : 8, .vector_rows = 8};
}

/// Block row r's products of one block added to y_r, for the block sizes 10, 14 and 18.
template <int Size, class T>
QEL_INLINE T wide_row_update(const T* row, const T* v, T alpha, index r, T y) {
  constexpr wide_row_policy P = wide_row_policy_of<T>();
  const auto u = [&](int c) QEL_LAMBDA { return mul(alpha, row[c]); };
  if constexpr (is_complex<T>) {
    const auto scaled_chain = [&] {
      T sum = y;
      QEL_UNROLL for (int c = 0; c < Size; ++c) sum = add_product(u(c), v[c], sum);
      return sum;
    };
    if constexpr (Size == 10) {
      return scaled_chain();
    } else if constexpr (Size == 14) {
      if (r < P.vector_rows) return scaled_chain();
      T sum = mul(row[0], v[0]);
      QEL_UNROLL for (int c = 1; c < Size; ++c) sum = add_product(row[c], v[c], sum);
      return add_product(alpha, sum, y);
    } else {
      T p[18];
      QEL_UNROLL for (int c = 0; c < 18; ++c) p[c] = mul(u(c), v[c]);
      T lane[8];
      if constexpr (P.lanes == 8) {
        QEL_UNROLL for (int l = 0; l < 8; ++l) lane[l] = p[l] + p[l + 8];
      } else {
        QEL_UNROLL for (int l = 0; l < 4; ++l) lane[l] = ((p[l] + p[l + 4]) + p[l + 8]) + p[l + 12];
      }
      return fold_lanes(lane, P.lanes) + ((y + p[16]) + p[17]);
    }
  } else {
    const auto F = [&](int a, int b)
                       QEL_LAMBDA { return add_product(u(a), v[a], mul(u(b), v[b])); };
    if constexpr (Size == 10) {
      return ((add_product(u(6), v[6], add_product(u(8), v[8], y)) + F(7, 9)) +
              (F(2, 4) + F(3, 5))) +
             F(0, 1);
    } else if constexpr (Size == 14) {
      if (r < P.vector_rows) {
        if constexpr (is_single<T>) {
          T sum = y;
          QEL_UNROLL for (int c = 0; c < Size; ++c) sum = add_product(v[c], u(c), sum);
          return sum;
        } else {
          const T t = ((F(10, 12) + F(11, 13)) + (F(6, 8) + F(7, 9))) +
                      (add_product(u(0), v[0], F(2, 4)) + add_product(u(1), v[1], F(3, 5)));
          return t + y;
        }
      }
      const auto G = [&](int a, int b)
                         QEL_LAMBDA { return add_product(v[a], row[a], mul(v[b], row[b])); };
      const T t = ((G(13, 11) + G(12, 10)) + (G(9, 7) + G(8, 6))) +
                  (add_product(v[5], row[5], G(3, 0)) + add_product(v[4], row[4], G(2, 1)));
      return add_product(alpha, t, y);
    } else {
      T lane[16];
      if constexpr (P.lanes == 8) {
        QEL_UNROLL for (int l = 0; l < 8; ++l) lane[l] = F(l, l + 8);
      } else {
        QEL_UNROLL for (int c = 0; c < 16; ++c) lane[c] = mul(u(c), v[c]);
      }
      const T h = fold_lanes(lane, P.lanes);
      const T t = add_product(v[16], row[16], mul(v[17], row[17]));
      return r % 2 == 0 ? add_product(alpha, t, h + y) : add_product(alpha, t, h) + y;
    }
  }
}

/// The zero-based block sizes 10, 14 and 18: y scaled or cleared, then each block's rows added in
/// the grouping of `wide_row_update`.
template <int Size, class T, class I>
void general_rows_wide(const bsr_vector_product<T, I, 0>& p) {
  const bool reads_y = !(p.beta == T{});
  for (index i = p.rows.begin; i < p.rows.end; ++i) {
    T* out = p.y + i * Size;
    T held[Size];
    QEL_UNROLL for (int r = 0; r < Size; ++r) held[r] = reads_y ? mul(p.beta, out[r]) : T{};
    const range blocks = p.a.positions(i);
    for (index q = blocks.begin; q < blocks.end; ++q) {
      const T* block = p.a.values + q * Size * Size;
      const T* v = p.x + p.a.column(q) * Size;
      QEL_UNROLL for (int r = 0; r < Size; ++r) held[r] =
          wide_row_update<Size>(block + r * Size, v, p.alpha, r, held[r]);
    }
    QEL_UNROLL for (int r = 0; r < Size; ++r) out[r] = held[r];
  }
}

/// Any other block size: y scaled or cleared, then for each column k of each block
/// y += alpha B(:, k) x[k], with alpha on the entry (zero-based) or on x (one-based).
template <class T, class I, int Base>
void general_rows_any(const bsr_vector_product<T, I, Base>& p) {
  constexpr rounding R = row_sum_policy_of<T, Base>(0).sums;
  const index b = p.a.size;
  const bool reads_y = !(p.beta == T{});
  for (index i = p.rows.begin; i < p.rows.end; ++i) {
    T* out = p.y + i * b;
    for (index r = 0; r < b; ++r) out[r] = reads_y ? mul(p.beta, out[r]) : T{};
    const range blocks = p.a.positions(i);
    for (index q = blocks.begin; q < blocks.end; ++q) {
      const auto block = p.a.at(q);
      const T* segment = p.x + p.a.column(q) * b;
      for (index k = 0; k < b; ++k) {
        if constexpr (Base == 0) {  // A column of a block by rows, put together lane by lane.
          const auto alpha = simd::broadcast(p.alpha), v = simd::broadcast(segment[k]);
          sweep<T>(0, b, [&](index r, auto lanes) QEL_LAMBDA {
            const auto column =
                simd::assemble<T>([&](int l) QEL_LAMBDA { return block(r + l, k); }, lanes);
            simd::store(out + r, add_term<R>(mul(alpha, column), v, simd::load(out + r, lanes)),
                        lanes);
          });
        } else {
          const T w = is_complex<T> ? mul(p.alpha, segment[k]) : mul(segment[k], p.alpha);
          add_scaled_row<R, T>(b, w, {block.line(k)}, {out});  // A column, by columns.
        }
      }
    }
  }
}

template <int Base, class T, class I>
void general_vector_product(const bsr_vector_product<T, I, Base>& p) {
  const auto fixed = [&](auto size) { general_rows_fixed<size()>(p); };
  if (dispatch_range<2, 6>(p.a.size, fixed)) return;
  if constexpr (Base == 0) {
    const auto wide = [&](auto size) { general_rows_wide<size()>(p); };
    if (dispatch<10, 14, 18>(p.a.size, wide)) return;
  }
  general_rows_any(p);
}

/// The sum of the n terms p(t) q(t) as two vectors of lanes take them: steps of two vectors, then
/// the rest into the first vector, a vector at a time; the two added lane by lane and folded.
template <class T, class P, class Q>
QEL_INLINE T lane_dot(index n, P p, Q q) {
  constexpr int W = 64 / sizeof(T);
  T first[W] = {}, second[W] = {};
  const index whole = n - n % (2 * W);
  for (index s = 0; s < whole; s += 2 * W)
    for (int l = 0; l < W; ++l) {
      first[l] = add_product(p(s + l), q(s + l), first[l]);
      second[l] = add_product(p(s + W + l), q(s + W + l), second[l]);
    }
  for (index s = whole; s < n; s += W)
    for (int l = 0; l < W && s + l < n; ++l) first[l] = add_product(p(s + l), q(s + l), first[l]);
  for (int l = 0; l < W; ++l) first[l] = first[l] + second[l];
  return fold_lanes(first, W);
}

/// The real symmetric product's arithmetic for one block, by block size (0: any size without code
/// of its own) and base, which fixes the block's layout and the groupings. Products added to a
/// running sum are fused; `chain` rounds its first product and fuses the others in the order
/// given. a multiplies the finished sums of the small sizes, and an entry or an x element
/// elsewhere: the entry in the zero-based rows and the one-based mirrors, x in the other two.
template <int Size, class T, int Base>
struct real_symmetric_block {
  const T* values;
  index b;
  T a;

  static constexpr bool one_based = Base == 1, single = is_single<T>;

  T e(index r, index c) const { return one_based ? values[c * b + r] : values[r * b + c]; }

  template <class Entry>
  static QEL_INLINE T chain(Entry entry, const T* x, std::initializer_list<int> order) {
    const int* k = order.begin();
    T sum = entry(*k) * x[*k];
    for (++k; k != order.end(); ++k) sum = add_product(entry(*k), x[*k], sum);
    return sum;
  }

  /// Y += a B u.
  QEL_INLINE void direct(const T* u, T* Y) const {
    if constexpr (Size == 0 || (Size >= 5 && !single)) {
      for (index c = 0; c < b; ++c) {
        const T t = a * u[c];
        for (index r = 0; r < b; ++r)
          Y[r] = one_based ? add_product(t, e(r, c), Y[r]) : add_product(a * e(r, c), u[c], Y[r]);
      }
    } else {
      for (index r = 0; r < Size; ++r) {
        const auto E = [&](int c) QEL_LAMBDA { return e(r, c); };
        const auto ch = [&](std::initializer_list<int> order) { return chain(E, u, order); };
        T sum;
        if constexpr (Size == 2) {
          sum = one_based ? ch({1, 0}) : ch({0, 1});
        } else if constexpr (Size == 3) {
          const T t =
              r == 0 ? add_product(e(0, 0), a * u[0], Y[0]) : add_product(a * e(r, 0), u[0], Y[r]);
          Y[r] = add_product(a, one_based ? ch({2, 1}) : ch({1, 2}), t);
          continue;
        } else if constexpr (Size == 4) {
          sum = one_based ? ch({1, 0, 2, 3}) : ch({1, 2}) + ch({0, 3});
        } else if constexpr (Size == 5) {
          sum = add_product(E(4), u[4],
                            one_based ? ch({2, 1}) + ch({3, 0}) : ch({1, 2}) + ch({0, 3}));
        } else {
          sum = ch({4, 2, 1}) + ch({5, 3, 0});
        }
        Y[r] = add_product(a, sum, Y[r]);
      }
    }
  }

  QEL_INLINE void off_diagonal(const T* u, T* Y, const T* v, T* Z) const {
    direct(u, Y);
    mirrored(v, Z);
  }

  /// Z += a B^T v.
  QEL_INLINE void mirrored(const T* v, T* Z) const {
    for (index c = 0; c < b; ++c) {
      const auto E = [&](int r) QEL_LAMBDA { return e(r, c); };
      const auto ch = [&](std::initializer_list<int> order) { return chain(E, v, order); };
      const auto scaled = [&](index r) QEL_LAMBDA { return a * v[r]; };
      if constexpr (Size == 2) {
        Z[c] = add_product(a, one_based ? ch({1, 0}) : ch({0, 1}), Z[c]);
      } else if constexpr (Size == 3) {
        Z[c] =
            add_product(a, one_based ? ch({1, 0}) : ch({0, 1}), add_product(a, E(2) * v[2], Z[c]));
      } else if constexpr (Size == 4) {
        Z[c] = add_product(a, one_based ? ch({2, 1}) + ch({3, 0}) : ch({1, 0, 2, 3}), Z[c]);
      } else if constexpr (Size == 5 && one_based) {
        const T sum = single ? ch({2, 0}) + ch({3, 1}) : ch({2, 1}) + ch({3, 0});
        Z[c] = add_product(a, add_product(v[4], E(4), sum), Z[c]);
      } else if constexpr (Size == 6 && one_based) {
        Z[c] = add_product(
            a, single ? ch({4, 2, 0}) + ch({5, 3, 1}) : ch({4, 2, 1}) + ch({5, 3, 0}), Z[c]);
      } else if constexpr (Size == 5) {
        for (index r = 0; r < 5; ++r) Z[c] = add_product(E(r), scaled(r), Z[c]);
      } else if constexpr (Size == 6) {
        // Two chains over every other row, the second started from Z[c], then added.
        constexpr int lead = single ? 4 : 1, other = single ? 5 : 0, step = single ? -2 : 2;
        T first = scaled(lead) * E(lead), second = Z[c];
        for (int k = 1; k < 3; ++k)
          first = add_product(scaled(lead + k * step), E(lead + k * step), first);
        for (int k = 0; k < 3; ++k)
          second = add_product(scaled(other + k * step), E(other + k * step), second);
        Z[c] = first + second;
      } else if constexpr (one_based) {
        Z[c] = Z[c] + lane_dot<T>(
                          b, [&](index r) { return a * E(r); }, [&](index r) { return v[r]; });
      } else {
        Z[c] = lane_dot<T>(b, E, scaled) + Z[c];
      }
    }
  }

  /// Y += a S v, S the symmetric matrix of the stored triangle of a diagonal block.
  QEL_INLINE void diagonal(triangle part, const T* v, T* Y) const {
    const bool lower = part == triangle::lower;
    if constexpr (Size >= 2 && Size <= 4) {
      for (index r = 0; r < Size; ++r) {
        const auto S = [&](int c) QEL_LAMBDA { return lower == (c <= r) ? e(r, c) : e(c, r); };
        const auto ch = [&](std::initializer_list<int> order) { return chain(S, v, order); };
        if constexpr (Size == 2)
          Y[r] = add_product(a, one_based && r == 1 ? ch({1, 0}) : ch({0, 1}), Y[r]);
        else if constexpr (Size == 3)
          Y[r] = r < 2 ? add_product(a, ch({0, 2}), add_product(a * S(1), v[1], Y[r]))
                       : add_product(a, ch({1, 2}), add_product(S(0), a * v[0], Y[2]));
        else
          Y[r] =
              add_product(a, one_based ? ch({2, 1}) + ch({3, 0}) : ch({1, 2}) + ch({0, 3}), Y[r]);
      }
    } else if constexpr ((Size == 5 || Size == 6) && one_based) {
      if (lower)
        lower_diagonal_by_columns(v, Y);
      else
        upper_diagonal_by_columns(v, Y);
    } else {
      // Line by line (rows when zero-based, columns when one-based): the mirror terms of the
      // line's strict entries, their dot product with v into the line's own element, then its
      // diagonal term.
      const bool before = lower != one_based;  // The strict entries precede the diagonal.
      for (index t = 0; t < b; ++t) {
        const index begin = before ? 0 : t + 1, n = before ? t : b - 1 - t;
        const auto E = [&](index o)
                           QEL_LAMBDA { return one_based ? e(begin + o, t) : e(t, begin + o); };
        if (n > 0) {
          const T s = a * v[t];
          for (index o = 0; o < n; ++o) Y[begin + o] = add_product(s, E(o), Y[begin + o]);
          const T dot = lane_dot<T>(
              n, [&](index o) { return a * E(o); }, [&](index o) { return v[begin + o]; });
          Y[t] = one_based ? Y[t] + dot : dot + Y[t];
        }
        Y[t] = add_product(a * e(t, t), v[t], Y[t]);
      }
    }
  }

  /// The one-based diagonal blocks of 5 and 6, column by column.
  QEL_INLINE void lower_diagonal_by_columns(const T* v, T* Y) const {
    const int last = Size - 1;
    for (int c = 0; c < last; ++c) {
      const T t = a * v[c];
      for (int r = c + 1; r < last; ++r) {
        Y[r] = add_product(t, e(r, c), Y[r]);
        Y[c] = add_product(v[r], a * e(r, c), Y[c]);
      }
      Y[last] = add_product(t, e(last, c), Y[last]);
      Y[c] = add_product(a, add_product(v[last], e(last, c), e(c, c) * v[c]), Y[c]);
    }
    Y[last] = add_product(v[last], a * e(last, last), Y[last]);
  }
  QEL_INLINE void upper_diagonal_by_columns(const T* v, T* Y) const {
    const auto E = [&](int c) QEL_LAMBDA { return [this, c](int r) { return e(r, c); }; };
    Y[0] = add_product(v[0], a * e(0, 0), Y[0]);
    Y[0] = add_product(e(0, 1), a * v[1], Y[0]);
    Y[1] = add_product(a, add_product(e(0, 1), v[0], v[1] * e(1, 1)), Y[1]);
    T t = a * v[2];
    for (int r = 0; r < 2; ++r) Y[r] = add_product(t, e(r, 2), Y[r]);
    Y[2] = add_product(a * e(2, 2), v[2], add_product(a, chain(E(2), v, {1, 0}), Y[2]));
    t = a * v[3];
    for (int r = 0; r < 3; ++r) Y[r] = add_product(t, e(r, 3), Y[r]);
    Y[3] = add_product(a, chain(E(3), v, {1, 0, 3, 2}), Y[3]);
    t = a * v[4];
    T P[8] = {};
    for (int r = 0; r < 4; ++r) {
      Y[r] = add_product(e(r, 4), t, Y[r]);
      P[r] = (a * e(r, 4)) * v[r];
    }
    Y[4] = add_product(a * e(4, 4), v[4], Y[4] + ((P[0] + P[2]) + (P[1] + P[3])));
    if constexpr (Size == 6) {
      t = a * v[5];
      for (int r = 0; r < 5; ++r) {
        Y[r] = add_product(e(r, 5), t, Y[r]);
        P[r] = (a * e(r, 5)) * v[r];
      }
      // The five products folded as the lanes of a vector, zeros in the others.
      T R;
      if constexpr (single) {
        T q[4];
        for (int l = 0; l < 4; ++l) q[l] = P[l] + P[l + 4];
        R = (q[0] + q[2]) + (q[1] + q[3]);
      } else {
        R = fold_lanes(P, 8);
      }
      Y[5] = add_product(a * e(5, 5), v[5], Y[5] + R);
    }
  }
};

/// The sum of n terms p(t) q(t) as vectors of complex lanes take them in double precision: steps of
/// two vectors folded, and the rest one at a time in a sum of its own, from zero.
template <class T, class P, class Q>
QEL_INLINE std::pair<T, T> lane_dot_with_tail(index n, P p, Q q) {
  constexpr int W = 64 / sizeof(T);
  T first[W] = {}, second[W] = {}, tail{};
  const index whole = n - n % (2 * W);
  for (index s = 0; s < whole; s += 2 * W)
    for (int l = 0; l < W; ++l) {
      first[l] = add_product(p(s + l), q(s + l), first[l]);
      second[l] = add_product(p(s + W + l), q(s + W + l), second[l]);
    }
  for (index s = whole; s < n; ++s) tail = add_product(p(s), q(s), tail);
  for (int l = 0; l < W; ++l) first[l] = first[l] + second[l];
  return {fold_lanes(first, W), tail};
}

/// The complex symmetric product's arithmetic for one block. The sizes 2 to 4 form each row or
/// column sum rising and add alpha times it; the others add alpha B(r, c) x_j[c] to y_i column by
/// column, alpha on the entry (zero-based) or on x (one-based). Into y_j go B(r, c) (alpha x_i[r])
/// when zero-based, and alpha times the rising column sums (5, 6) or x_i[r] (B(r, c) alpha) when
/// one-based. Single precision folds all of a column's products in lanes, double precision its
/// whole steps only.
template <int Size, class T, int Base>
struct complex_symmetric_block {
  const T* values;
  index b;
  T a;

  static constexpr bool one_based = Base == 1;

  T e(index r, index c) const { return one_based ? values[c * b + r] : values[r * b + c]; }

  /// Y += a B u, then Z += a B^T v.
  QEL_INLINE void off_diagonal(const T* u, T* Y, const T* v, T* Z) const {
    const auto column_sums = [&] {
      for (index c = 0; c < Size; ++c) {
        T t = mul(e(0, c), v[0]);
        for (index r = 1; r < Size; ++r) t = add_product(e(r, c), v[r], t);
        Z[c] = add_product(a, t, Z[c]);
      }
    };
    if constexpr (Size >= 2 && Size <= 4) {
      for (index r = 0; r < Size; ++r) {
        T t = mul(e(r, 0), u[0]);
        for (index c = 1; c < Size; ++c) t = add_product(e(r, c), u[c], t);
        Y[r] = add_product(a, t, Y[r]);
      }
      column_sums();
      return;
    }
    for (index c = 0; c < b; ++c) {
      const T w = mul(a, u[c]);
      for (index r = 0; r < b; ++r)
        Y[r] = one_based ? add_product(e(r, c), w, Y[r]) : add_product(mul(a, e(r, c)), u[c], Y[r]);
    }
    if constexpr (one_based && Size > 0) {
      column_sums();
      return;
    }
    const auto scaled = [&](index r) QEL_LAMBDA { return mul(a, v[r]); };
    for (index c = 0; c < b; ++c) {
      const auto E = [&](index r) QEL_LAMBDA { return e(r, c); };
      if constexpr (Size > 0) {
        for (index r = 0; r < b; ++r) Z[c] = add_product(E(r), scaled(r), Z[c]);
      } else if constexpr (one_based) {
        Z[c] = Z[c] + lane_dot<T>(
                          b, [&](index r) { return v[r]; }, [&](index r) { return mul(E(r), a); });
      } else if constexpr (is_single<T>) {
        Z[c] = Z[c] + lane_dot<T>(b, E, scaled);
      } else {
        // The rows beyond the whole steps go one at a time into a sum started from Z[c].
        const index whole = b - b % 8;
        const auto [lanes, ignored] = lane_dot_with_tail<T>(whole, E, scaled);
        T rest = Z[c];
        for (index r = whole; r < b; ++r) rest = add_product(E(r), scaled(r), rest);
        Z[c] = lanes + rest;
      }
    }
  }

  /// Y += a S v, S the symmetric matrix of the stored triangle of a diagonal block.
  QEL_INLINE void diagonal(triangle part, const T* v, T* Y) const {
    const bool lower = part == triangle::lower;
    if constexpr (Size >= 2 && Size <= 4) {
      for (index r = 0; r < Size; ++r) {
        const auto S = [&](index c) QEL_LAMBDA { return lower == (c <= r) ? e(r, c) : e(c, r); };
        T t;
        if (one_based && Size == 3) {  // The two terms off the diagonal first.
          const index p = r == 0 ? 1 : 0, q = r == 2 ? 1 : 2;
          t = add_product(S(r), v[r], mul(S(p), v[p]) + mul(S(q), v[q]));
        } else {
          t = mul(S(0), v[0]);
          for (index c = 1; c < Size; ++c) t = add_product(S(c), v[c], t);
        }
        Y[r] = add_product(a, t, Y[r]);
      }
    } else if constexpr (one_based && (Size == 5 || Size == 6)) {
      if (lower)
        lower_diagonal_by_columns(v, Y);
      else
        upper_diagonal_by_columns(v, Y);
    } else {
      // Line by line (rows when zero-based, columns when one-based): the mirror terms of the
      // line's strict entries, their dot product with v into the line's own element, then its
      // diagonal term.
      const bool before = lower != one_based;  // The strict entries precede the diagonal.
      for (index t = 0; t < b; ++t) {
        const index begin = before ? 0 : t + 1, n = before ? t : b - 1 - t;
        const T own = one_based ? mul(v[t], mul(a, e(t, t))) : mul(mul(a, e(t, t)), v[t]);
        if (n == 0) {
          Y[t] = Y[t] + own;
          continue;
        }
        const auto E = [&](index o)
                           QEL_LAMBDA { return one_based ? e(begin + o, t) : e(t, begin + o); };
        const T w = mul(a, v[t]);
        for (index o = 0; o < n; ++o) Y[begin + o] = add_product(E(o), w, Y[begin + o]);
        const auto V = [&](index o) QEL_LAMBDA { return v[begin + o]; };
        if constexpr (one_based) {
          Y[t] = (Y[t] + lane_dot<T>(n, V, [&](index o) { return mul(E(o), a); })) + own;
        } else if constexpr (is_single<T>) {
          Y[t] = (Y[t] + lane_dot<T>(
                             n, [&](index o) { return mul(a, E(o)); }, V)) +
                 own;
        } else {
          const auto [lanes, tail] = lane_dot_with_tail<T>(
              n, [&](index o) { return mul(a, E(o)); }, V);
          Y[t] = ((lanes + tail) + Y[t]) + own;
        }
      }
    }
  }

  /// The one-based diagonal blocks of 5 and 6, column by column.
  QEL_INLINE void lower_diagonal_by_columns(const T* v, T* Y) const {
    constexpr int last = Size - 1;
    for (int k = 0; k < Size; ++k) {
      const T w = mul(a, v[k]);
      for (int r = k + 1; r < Size; ++r) {
        Y[r] = add_product(e(r, k), w, Y[r]);
        if (r < last || k == 0) Y[k] = add_product(mul(a, e(r, k)), v[r], Y[k]);
      }
      if (k == 0 || k == last)
        Y[k] = add_product(mul(a, e(k, k)), v[k], Y[k]);
      else  // The last row's term and the diagonal one summed first.
        Y[k] = add_product(a, mul(e(last, k), v[last]) + mul(e(k, k), v[k]), Y[k]);
    }
  }
  QEL_INLINE void upper_diagonal_by_columns(const T* v, T* Y) const {
    const auto own = [&](int k) QEL_LAMBDA { return mul(mul(a, e(k, k)), v[k]); };
    const auto pair = [&](int p, int q, int k)
                          QEL_LAMBDA { return mul(a, mul(e(p, k), v[p]) + mul(e(q, k), v[q])); };
    const auto mirror = [&](int k) QEL_LAMBDA {
      const T w = mul(a, v[k]);
      for (int r = 0; r < k; ++r) Y[r] = add_product(e(r, k), w, Y[r]);
    };
    Y[0] = Y[0] + own(0);
    mirror(1);
    Y[1] = (Y[1] + mul(mul(a, e(0, 1)), v[0])) + own(1);
    mirror(2);
    Y[2] = (Y[2] + pair(0, 1, 2)) + own(2);
    mirror(3);
    Y[3] = (Y[3] + pair(0, 1, 3)) + pair(2, 3, 3);
    for (int k = 4; k < Size; ++k) {
      mirror(k);
      T lanes[8] = {};
      for (int r = 0; r < k; ++r) lanes[r] = mul(v[r], mul(a, e(r, k)));
      const T folded =
          k == 4 ? (lanes[0] + lanes[2]) + (lanes[1] + lanes[3]) : fold_lanes(lanes, 8);
      Y[k] = (Y[k] + folded) + own(k);
    }
  }
};

/// The symmetric product with one of the block arithmetics above, block by block.
template <class Block, class T, class I, int Base>
void symmetric_rows(const bsr_vector_product<T, I, Base>& p, triangle part, index first, index b) {
  for (index i = p.rows.begin; i < p.rows.end; ++i) {
    T* y_i = p.y + (i - first) * b;
    const T* x_i = p.x + (i - first) * b;
    const range blocks = p.a.positions(i);
    for (index q = blocks.begin; q < blocks.end; ++q) {
      const index j = p.a.column(q);
      const Block block{p.a.values + q * b * b, b, p.alpha};
      if (j == i)
        block.diagonal(part, x_i, y_i);
      else if ((j < i) == (part == triangle::lower))
        block.off_diagonal(p.x + (j - first) * b, y_i, x_i, p.y + (j - first) * b);
    }
  }
}

/// The symmetric product. `first` is the block row, from 0, at which x and y begin.
template <int Base, class T, class I>
void symmetric_vector_product(const bsr_vector_product<T, I, Base>& p, triangle part, index first) {
  const index b = p.a.size;
  if (b <= 0) return;
  const auto fixed = [&](auto size) {
    constexpr int Size = size();
    if constexpr (is_complex<T>)
      symmetric_rows<complex_symmetric_block<Size, T, Base>>(p, part, first, b);
    else
      symmetric_rows<real_symmetric_block<Size, T, Base>>(p, part, first, b);
  };
  if (!dispatch_range<2, 6>(b, fixed)) fixed(constant<0>{});
}

}  // namespace qel::spblas

/// The exports of the vector products; the slice counts block rows from 1, inclusively.
#define QEL_DEFINE_BSR_GEMV(name, T, I)                                                         \
  void name(const I* first, const I* last, const I*, const I* lb, const T* alpha, const T* val, \
            const I* indx, const I* pntrb, const I* pntre, const T* x, const T* beta, T* y) {   \
    using namespace qel::spblas;                                                                \
    constexpr int base = base_of(#name);                                                        \
    const qel::range rows = slice_of(first, last);                                              \
    if (rows.empty()) return;                                                                   \
    general_vector_product<base, T, I>(                                                         \
        {rows, bsr_of<base>(1, *lb, val, indx, pntrb, pntre, 0), *alpha, *beta, x, y});         \
  }

#define QEL_DEFINE_BSR_SYMV(name, T, I)                                                         \
  void name(const I* first, const I* last, const I*, const I* lb, const T* alpha, const T* val, \
            const I* indx, const I* pntrb, const I* pntre, const T* x, T* y) {                  \
    using namespace qel::spblas;                                                                \
    constexpr int base = base_of(#name);                                                        \
    constexpr member kind = member_of(#name);                                                   \
    const qel::range rows = slice_of(first, last);                                              \
    if (rows.empty()) return;                                                                   \
    symmetric_vector_product<base, T, I>(                                                       \
        {rows, bsr_of<base>(1, *lb, val, indx, pntrb, pntre, 0), *alpha, T{}, x, y}, kind.part, \
        kind.part == qel::triangle::upper ? rows.begin : 0);                                    \
  }

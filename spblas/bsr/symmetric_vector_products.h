// The symmetric product of one thread's slice of block rows with a vector: y += alpha A x, one
// triangle of blocks stored and each off-diagonal block also applied mirrored. Each block size 2
// to 6, and each base and precision, keeps the groupings of its own block arithmetic.
#pragma once

#include <initializer_list>

#include "spblas/bsr/general_vector_products.h"

namespace qel::spblas {

/// Y += a S v, S the symmetric matrix of the stored triangle of a diagonal block, in either
/// arithmetic below: the sizes 2 to 4 row by row, S(c) giving row r's entry in column c; the
/// one-based 5 and 6 column by column; the others line by line (rows when zero-based, columns when
/// one-based), each line given its strict entries.
template <class Block, class T>
QEL_INLINE void add_diagonal(const Block& k, triangle part, const T* v, T* Y) {
  constexpr int Size = Block::size;
  constexpr bool one_based = Block::one_based;
  const bool lower = part == triangle::lower;
  if constexpr (Size >= 2 && Size <= 4) {
    QEL_UNROLL for (index r = 0; r < Size; ++r) k.small_diagonal_row(
        r, [&](index c) QEL_LAMBDA { return lower == (c <= r) ? k.e(r, c) : k.e(c, r); }, v, Y);
  } else if constexpr (one_based && (Size == 5 || Size == 6)) {
    if (lower)
      k.lower_diagonal_by_columns(v, Y);
    else
      k.upper_diagonal_by_columns(v, Y);
  } else {
    const bool before = lower != one_based;  // The strict entries precede the diagonal.
    for_each_in<Size>({0, k.b}, [&](index t) QEL_LAMBDA {
      const index begin = before ? 0 : t + 1, n = before ? t : k.b - 1 - t;
      const auto E = [&](index o)
                         QEL_LAMBDA { return one_based ? k.e(begin + o, t) : k.e(t, begin + o); };
      k.diagonal_line(t, begin, n, E, v, Y);
    });
  }
}

/// The real symmetric product's arithmetic for one block, by block size (0: any size without code
/// of its own) and base, which fixes the block's layout and the groupings. Products added to a
/// running sum are fused; `chain` rounds its first product and fuses the others in the order
/// given. a multiplies the finished sums of the small sizes, and an entry or an x element
/// elsewhere: the entry in the zero-based rows and the one-based mirrors, x in the other two.
template <int Size, class T, int Base>
struct real_symmetric_block {
  const T* values;
  block_size<Size> b;
  T a;

  static constexpr int size = Size;
  static constexpr bool one_based = Base == 1, single = is_single<T>;

  T e(index r, index c) const { return one_based ? values[c * b + r] : values[r * b + c]; }

  template <class Entry>
  static QEL_INLINE T chain(Entry entry, const T* x, std::initializer_list<int> order) {
    const int* k = order.begin();
    const index n = index(order.size());
    T sum = entry(k[0]) * x[k[0]];
    QEL_UNROLL for (index t = 1; t < n; ++t) sum = add_product(entry(k[t]), x[k[t]], sum);
    return sum;
  }

  /// Y += a B u.
  QEL_INLINE void direct(const T* u, T* Y) const {
    if constexpr (Size == 0 || (Size >= 5 && !single)) {
      for_each_in<Size>({0, b}, [&](index c) QEL_LAMBDA {
        const T t = a * u[c];
        for_each_in<Size>({0, b}, [&](index r) QEL_LAMBDA {
          Y[r] = one_based ? add_product(t, e(r, c), Y[r]) : add_product(a * e(r, c), u[c], Y[r]);
        });
      });
    } else {
      QEL_UNROLL for (index r = 0; r < Size; ++r) {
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
    for_each_in<Size>({0, b}, [&](index c) QEL_LAMBDA {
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
        QEL_UNROLL for (index r = 0; r < 5; ++r) Z[c] = add_product(E(r), scaled(r), Z[c]);
      } else if constexpr (Size == 6) {
        // Two chains over every other row, the second started from Z[c], then added.
        constexpr int lead = single ? 4 : 1, other = single ? 5 : 0, step = single ? -2 : 2;
        T first = scaled(lead) * E(lead), second = Z[c];
        QEL_UNROLL for (int k = 1; k < 3; ++k) first =
            add_product(scaled(lead + k * step), E(lead + k * step), first);
        QEL_UNROLL for (int k = 0; k < 3; ++k) second =
            add_product(scaled(other + k * step), E(other + k * step), second);
        Z[c] = first + second;
      } else if constexpr (one_based) {
        Z[c] = Z[c] + lane_dot<T>(
                          b, [&](index r) { return a * E(r); }, [&](index r) { return v[r]; });
      } else {
        Z[c] = lane_dot<T>(b, E, scaled) + Z[c];
      }
    });
  }

  /// Y += a S v, S the symmetric matrix of the stored triangle of a diagonal block.
  QEL_INLINE void diagonal(triangle part, const T* v, T* Y) const {
    add_diagonal(*this, part, v, Y);
  }

  /// Row r of a diagonal block of 2 to 4, S(c) its entry in column c.
  template <class Entry>
  QEL_INLINE void small_diagonal_row(index r, Entry S, const T* v, T* Y) const {
    const auto ch = [&](std::initializer_list<int> order) { return chain(S, v, order); };
    if constexpr (Size == 2)
      Y[r] = add_product(a, one_based && r == 1 ? ch({1, 0}) : ch({0, 1}), Y[r]);
    else if constexpr (Size == 3)
      Y[r] = r < 2 ? add_product(a, ch({0, 2}), add_product(a * S(1), v[1], Y[r]))
                   : add_product(a, ch({1, 2}), add_product(S(0), a * v[0], Y[2]));
    else
      Y[r] = add_product(a, one_based ? ch({2, 1}) + ch({3, 0}) : ch({1, 2}) + ch({0, 3}), Y[r]);
  }

  /// Line t: the mirror terms of its n strict entries E(0) ... E(n - 1) (elements `begin` on),
  /// their dot product with v into the line's own element, then its diagonal term.
  template <class Entry>
  QEL_INLINE void diagonal_line(index t, index begin, index n, Entry E, const T* v, T* Y) const {
    if (n > 0) {
      const T s = a * v[t];
      for (index o = 0; o < n; ++o) Y[begin + o] = add_product(s, E(o), Y[begin + o]);
      const T dot = lane_dot<T>(
          n, [&](index o) { return a * E(o); }, [&](index o) { return v[begin + o]; });
      Y[t] = one_based ? Y[t] + dot : dot + Y[t];
    }
    Y[t] = add_product(a * e(t, t), v[t], Y[t]);
  }

  /// The one-based diagonal blocks of 5 and 6, column by column.
  QEL_INLINE void lower_diagonal_by_columns(const T* v, T* Y) const {
    const int last = Size - 1;
    QEL_UNROLL for (int c = 0; c < last; ++c) {
      const T t = a * v[c];
      QEL_UNROLL for (int r = c + 1; r < last; ++r) {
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
    QEL_UNROLL for (int r = 0; r < 2; ++r) Y[r] = add_product(t, e(r, 2), Y[r]);
    Y[2] = add_product(a * e(2, 2), v[2], add_product(a, chain(E(2), v, {1, 0}), Y[2]));
    t = a * v[3];
    QEL_UNROLL for (int r = 0; r < 3; ++r) Y[r] = add_product(t, e(r, 3), Y[r]);
    Y[3] = add_product(a, chain(E(3), v, {1, 0, 3, 2}), Y[3]);
    t = a * v[4];
    T P[8] = {};
    QEL_UNROLL for (int r = 0; r < 4; ++r) {
      Y[r] = add_product(e(r, 4), t, Y[r]);
      P[r] = (a * e(r, 4)) * v[r];
    }
    Y[4] = add_product(a * e(4, 4), v[4], Y[4] + ((P[0] + P[2]) + (P[1] + P[3])));
    if constexpr (Size == 6) {
      t = a * v[5];
      QEL_UNROLL for (int r = 0; r < 5; ++r) {
        Y[r] = add_product(e(r, 5), t, Y[r]);
        P[r] = (a * e(r, 5)) * v[r];
      }
      // The five products folded as the lanes of a vector, zeros in the others.
      T R;
      if constexpr (single) {
        T q[4];
        QEL_UNROLL for (int l = 0; l < 4; ++l) q[l] = P[l] + P[l + 4];
        R = (q[0] + q[2]) + (q[1] + q[3]);
      } else {
        R = fold_lanes(P, 8);
      }
      Y[5] = add_product(a * e(5, 5), v[5], Y[5] + R);
    }
  }
};

/// The complex symmetric product's arithmetic for one block. The sizes 2 to 4 form each row or
/// column sum rising and add alpha times it; the others add alpha B(r, c) x_j[c] to y_i column by
/// column, alpha on the entry (zero-based) or on x (one-based). Into y_j go B(r, c) (alpha x_i[r])
/// when zero-based, and alpha times the rising column sums (5, 6) or x_i[r] (B(r, c) alpha) when
/// one-based. Single precision folds all of a column's products in lanes, double precision its
/// whole steps only.
template <int Size, class T, int Base>
struct complex_symmetric_block {
  const T* values;
  block_size<Size> b;
  T a;

  static constexpr int size = Size;
  static constexpr bool one_based = Base == 1;

  T e(index r, index c) const { return one_based ? values[c * b + r] : values[r * b + c]; }

  /// Y += a B u, then Z += a B^T v.
  QEL_INLINE void off_diagonal(const T* u, T* Y, const T* v, T* Z) const {
    const auto column_sums = [&] {
      QEL_UNROLL for (index c = 0; c < Size; ++c) {
        T t = mul(e(0, c), v[0]);
        QEL_UNROLL for (index r = 1; r < Size; ++r) t = add_product(e(r, c), v[r], t);
        Z[c] = add_product(a, t, Z[c]);
      }
    };
    if constexpr (Size >= 2 && Size <= 4) {
      QEL_UNROLL for (index r = 0; r < Size; ++r) {
        T t = mul(e(r, 0), u[0]);
        QEL_UNROLL for (index c = 1; c < Size; ++c) t = add_product(e(r, c), u[c], t);
        Y[r] = add_product(a, t, Y[r]);
      }
      column_sums();
      return;
    }
    for_each_in<Size>({0, b}, [&](index c) QEL_LAMBDA {
      const T w = mul(a, u[c]);
      for_each_in<Size>({0, b}, [&](index r) QEL_LAMBDA {
        Y[r] = one_based ? add_product(e(r, c), w, Y[r]) : add_product(mul(a, e(r, c)), u[c], Y[r]);
      });
    });
    if constexpr (one_based && Size > 0) {
      column_sums();
      return;
    }
    const auto scaled = [&](index r) QEL_LAMBDA { return mul(a, v[r]); };
    for_each_in<Size>({0, b}, [&](index c) QEL_LAMBDA {
      const auto E = [&](index r) QEL_LAMBDA { return e(r, c); };
      if constexpr (Size > 0) {
        for_each_in<Size>({0, b},
                          [&](index r) QEL_LAMBDA { Z[c] = add_product(E(r), scaled(r), Z[c]); });
      } else if constexpr (one_based) {
        Z[c] = Z[c] + lane_dot<T>(
                          b, [&](index r) { return v[r]; }, [&](index r) { return mul(E(r), a); });
      } else if constexpr (is_single<T>) {
        Z[c] = Z[c] + lane_dot<T>(b, E, scaled);
      } else {
        // The rows beyond the whole steps go one at a time into a sum started from Z[c].
        const index whole = b - b % 8;
        const auto [lanes, ignored] = lane_dot_with_rest<T>(whole, E, scaled);
        T rest = Z[c];
        for (index r = whole; r < b; ++r) rest = add_product(E(r), scaled(r), rest);
        Z[c] = lanes + rest;
      }
    });
  }

  /// Y += a S v, S the symmetric matrix of the stored triangle of a diagonal block.
  QEL_INLINE void diagonal(triangle part, const T* v, T* Y) const {
    add_diagonal(*this, part, v, Y);
  }

  /// Row r of a diagonal block of 2 to 4, S(c) its entry in column c.
  template <class Entry>
  QEL_INLINE void small_diagonal_row(index r, Entry S, const T* v, T* Y) const {
    T t;
    if (one_based && Size == 3) {  // The two terms off the diagonal first.
      const index p = r == 0 ? 1 : 0, q = r == 2 ? 1 : 2;
      t = add_product(S(r), v[r], mul(S(p), v[p]) + mul(S(q), v[q]));
    } else {
      t = mul(S(0), v[0]);
      QEL_UNROLL for (index c = 1; c < Size; ++c) t = add_product(S(c), v[c], t);
    }
    Y[r] = add_product(a, t, Y[r]);
  }

  /// Line t: the mirror terms of its n strict entries E(0) ... E(n - 1) (elements `begin` on),
  /// their dot product with v into the line's own element, then its diagonal term.
  template <class Entry>
  QEL_INLINE void diagonal_line(index t, index begin, index n, Entry E, const T* v, T* Y) const {
    const T own = one_based ? mul(v[t], mul(a, e(t, t))) : mul(mul(a, e(t, t)), v[t]);
    if (n == 0) {
      Y[t] = Y[t] + own;
      return;
    }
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
      const auto [lanes, rest] = lane_dot_with_rest<T>(
          n, [&](index o) { return mul(a, E(o)); }, V);
      Y[t] = ((lanes + rest) + Y[t]) + own;
    }
  }

  /// The one-based diagonal blocks of 5 and 6, column by column.
  QEL_INLINE void lower_diagonal_by_columns(const T* v, T* Y) const {
    constexpr int last = Size - 1;
    QEL_UNROLL for (int k = 0; k < Size; ++k) {
      const T w = mul(a, v[k]);
      QEL_UNROLL for (int r = k + 1; r < Size; ++r) {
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
      QEL_UNROLL for (int r = 0; r < k; ++r) Y[r] = add_product(e(r, k), w, Y[r]);
    };
    Y[0] = Y[0] + own(0);
    mirror(1);
    Y[1] = (Y[1] + mul(mul(a, e(0, 1)), v[0])) + own(1);
    mirror(2);
    Y[2] = (Y[2] + pair(0, 1, 2)) + own(2);
    mirror(3);
    Y[3] = (Y[3] + pair(0, 1, 3)) + pair(2, 3, 3);
    QEL_UNROLL for (int k = 4; k < Size; ++k) {
      mirror(k);
      T lanes[8] = {};
      QEL_UNROLL for (int r = 0; r < k; ++r) lanes[r] = mul(v[r], mul(a, e(r, k)));
      const T folded =
          k == 4 ? (lanes[0] + lanes[2]) + (lanes[1] + lanes[3]) : fold_lanes(lanes, 8);
      Y[k] = (Y[k] + folded) + own(k);
    }
  }
};

/// The symmetric product with one of the block arithmetics above, block by block.
template <class Block, class T, class I, int Base>
void symmetric_rows(const bsr_vector_product<T, I, Base>& p, triangle part, index first,
                    index size) {
  const decltype(Block::b) b{size};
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

/// The exports; the slice counts block rows from 1, inclusively.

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

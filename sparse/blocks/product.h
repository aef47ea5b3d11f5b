// One dense product of two square blocks, the step from which a product of two block-sparse
// matrices is built: C (= or +=) op(A) op(B), where op reads a block as stored or transposed.
//
// All three blocks are b x b. C(i, j) lies at i b + j; a(i, k) at i b + k, or at k b + i when A
// is read transposed; b(k, j) at k b + j, or at j b + k when B is read transposed. Complex blocks
// are never conjugated.
//
// Sizes 2 and 3 have closed forms whose order is fixed: for real data every product is fused onto
// the element (add) or onto the k = 1 product (set); for complex data the products are summed in
// rising k and then added to C once. Any other size sums each element's products in vector lanes,
// two columns of C to a pass that shares the loads of row i of op(A), and adds the folded sum to C.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

#include "arith/complex.h"
#include "simd/gather.h"
#include "support/lane_sum.h"
#include "support/view.h"

namespace qel::sparse {

enum class block_update { add, set };

/// The lanes k, k + 1, ... of a line; masked-off lanes are neither read nor accumulated.
template <bool Contiguous, class T, class Lanes>
QEL_INLINE simd::vec<T> load_line(strided<const T> line, index k, Lanes lanes) {
  if constexpr (Contiguous)
    return simd::load(line.data + k, lanes);
  else
    return simd::load_strided(line.data + k * line.step, line.step, lanes);
}

/// a and b side by side: the first `Width` lanes of each.
template <int Width, class T>
QEL_INLINE simd::vec<T> joined(simd::vec<T> a, simd::vec<T> b) {
  return simd::shuffle(a, b, [](int i) { return i < Width ? i : simd::vec<T>::lanes + i - Width; });
}

/// Joins the first `Count` vectors of v pairwise, each holding `Width` lanes, until one is left.
template <int Count, int Width, class T, std::size_t N>
QEL_INLINE void join_all(std::array<simd::vec<T>, N>& v) {
  if constexpr (Count > 1) {
    QEL_UNROLL for (int t = 0; t < Count / 2; ++t) v[t] = joined<Width>(v[2 * t], v[2 * t + 1]);
    join_all<Count / 2, 2 * Width>(v);
  }
}

/// Two adjacent columns of a block stored by rows, over a vector of rows from `p`: each row's two
/// elements come as one load, and a permutation parts the columns. Given a count of rows, the rows
/// from there on are neither read nor taken (their lanes hold +0), as a masked strided load leaves
/// them.
template <class T>
QEL_INLINE std::array<simd::vec<T>, 2> column_pair(const T* p, index step,
                                                   index rows = simd::vec<T>::lanes) {
  using V = simd::vec<T>;
  constexpr int lanes = V::lanes, half = lanes / 2;
  const bool whole = rows >= lanes;
  const auto rows_from = [&](index first) QEL_LAMBDA {
    if constexpr (std::is_same_v<T, cfloat>) {
      // A pair of single complex elements is 16 bytes: one lane of double complex data.
      if (whole)
        return simd::as<T>(simd::assemble<cdouble>([&](int t) QEL_LAMBDA {
          cdouble pair;
          std::memcpy(&pair, p + (first + t) * step, sizeof pair);
          return pair;
        }));
    }
    std::array<V, half> v;
    QEL_UNROLL for (int t = 0; t < half; ++t) v[t] =
        simd::load(p + (first + t) * step, simd::first<T>(first + t < rows ? 2 : 0));
    join_all<half, 2>(v);
    return v[0];
  };
  const V low = rows_from(0), high = rows_from(half);
  return {simd::shuffle(low, high, [](int i) { return 2 * i; }),
          simd::shuffle(low, high, [](int i) { return 2 * i + 1; })};
}

/// Whether the column-pair steps with B in its plain form load each row's pair as one unit: for
/// real data, and for single complex data along a row of A. Elsewhere the two columns load apart,
/// which timed faster: a pair of double complex elements fills 32 bytes, and single complex data
/// read down the columns of A gained nothing.
template <class T, bool ContiguousA>
inline constexpr bool loads_column_pairs =
    !is_complex<T> || (std::is_same_v<T, cfloat> && ContiguousA);

/// The dot products of one row of op(A) with `Columns` columns of op(B), each in two vector
/// accumulators that take two vectors of k per step, then masked steps of one vector.
template <int Columns, bool ContiguousA, bool ContiguousB, class T>
QEL_INLINE std::array<T, Columns> line_dots(strided<const T> a,
                                            std::array<strided<const T>, Columns> b, index n) {
  using V = simd::vec<T>;
  constexpr index lanes = V::lanes;
  // Columns side by side in the rows of a block (the plain form of B).
  constexpr bool pairs = Columns == 2 && !ContiguousB && loads_column_pairs<T, ContiguousA>;
  std::array<V, Columns> even{}, odd{};
  index k = 0;
  for (; k + 2 * lanes <= n; k += 2 * lanes) {
    const V a0 = load_line<ContiguousA>(a, k, simd::whole{});
    const V a1 = load_line<ContiguousA>(a, k + lanes, simd::whole{});
    if constexpr (pairs) {
      const auto low = column_pair(b[0].data + k * b[0].step, b[0].step);
      const auto high = column_pair(b[0].data + (k + lanes) * b[0].step, b[0].step);
      QEL_UNROLL for (int j = 0; j < Columns; ++j) {
        even[j] = add_product(a0, low[j], even[j]);
        odd[j] = add_product(a1, high[j], odd[j]);
      }
      continue;
    }
    QEL_UNROLL for (int j = 0; j < Columns; ++j) {
      even[j] = add_product(a0, load_line<ContiguousB>(b[j], k, simd::whole{}), even[j]);
      odd[j] = add_product(a1, load_line<ContiguousB>(b[j], k + lanes, simd::whole{}), odd[j]);
    }
  }
  for (; k < n; k += lanes) {
    const auto kept = simd::up_to<T>(n - k);
    const V ak = load_line<ContiguousA>(a, k, kept);
    // Over half a vector of rows, their pairs load faster than the lanes of each column.
    if (pairs && n - k > lanes / 2) {
      const auto both = column_pair(b[0].data + k * b[0].step, b[0].step, n - k);
      QEL_UNROLL for (int j = 0; j < Columns; ++j) even[j] = add_product(ak, both[j], even[j]);
      continue;
    }
    QEL_UNROLL for (int j = 0; j < Columns; ++j) even[j] =
        add_product(ak, load_line<ContiguousB>(b[j], k, kept), even[j]);
  }
  std::array<T, Columns> sums;
  QEL_UNROLL for (int j = 0; j < Columns; ++j) sums[j] = fold_row(even[j] + odd[j]);
  return sums;
}

namespace detail {

/// How the two operands are read: which of them is transposed.
template <bool TransposeA, bool TransposeB>
struct block_access {
  /// Row i of op(A) and column j of op(B), as lines along k.
  template <class T>
  static strided<const T> a_row(const T* a, index b, index i) {
    return TransposeA ? strided<const T>{a + i, b} : strided<const T>{a + i * b, 1};
  }
  template <class T>
  static strided<const T> b_column(const T* bb, index b, index j) {
    return TransposeB ? strided<const T>{bb + j * b, 1} : strided<const T>{bb + j, b};
  }
};

/// The closed forms for b = 2 and 3 (see the head of the file).
template <int Size, block_update Update, class Access, class T>
QEL_INLINE void closed_form_product(const T* a, const T* bb, T* c) {
  const auto af = [&](int i, int k) { return Access::a_row(a, Size, i)[k]; };
  const auto bf = [&](int k, int j) { return Access::b_column(bb, Size, j)[k]; };
  // The rising order in which the products k join, after the one that starts a set element.
  constexpr std::array<int, 3> add_order = Size == 2 ? std::array{0, 1, 0} : std::array{2, 0, 1};
  constexpr std::array<int, 3> set_order = Size == 2 ? std::array{1, 0, 0} : std::array{1, 0, 2};
  QEL_UNROLL for (int i = 0; i < Size; ++i) {
    QEL_UNROLL for (int j = 0; j < Size; ++j) {
      T& element = c[i * Size + j];
      if constexpr (is_complex<T>) {
        T sum = mul(af(i, 0), bf(0, j));
        QEL_UNROLL for (int k = 1; k < Size; ++k) sum = sum + mul(af(i, k), bf(k, j));
        element = Update == block_update::add ? element + sum : sum;
      } else if constexpr (Update == block_update::add) {
        T sum = element;
        QEL_UNROLL for (int t = 0; t < Size; ++t) {
          const int k = add_order[t];
          sum = add_product(af(i, k), bf(k, j), sum);
        }
        element = sum;
      } else {
        T sum = mul(af(i, set_order[0]), bf(set_order[0], j));
        QEL_UNROLL for (int t = 1; t < Size; ++t) {
          const int k = set_order[t];
          sum = add_product(af(i, k), bf(k, j), sum);
        }
        element = sum;
      }
    }
  }
}

/// Any other size: C(i, j) += the lane sum of row i of op(A) with column j of op(B).
template <bool TransposeA, bool TransposeB, class T>
void general_block_product(index b, const T* a, const T* bb, T* c) {
  using access = block_access<TransposeA, TransposeB>;
  for (index i = 0; i < b; ++i) {
    const strided<const T> row = access::a_row(a, b, i);
    T* out = c + i * b;
    index j = 0;
    for (; j + 2 <= b; j += 2) {
      const auto s = line_dots<2, !TransposeA, TransposeB>(
          row, {access::b_column(bb, b, j), access::b_column(bb, b, j + 1)}, b);
      out[j] = out[j] + s[0];
      out[j + 1] = out[j + 1] + s[1];
    }
    if (j < b)
      out[j] =
          out[j] + line_dots<1, !TransposeA, TransposeB>(row, {access::b_column(bb, b, j)}, b)[0];
  }
}

template <block_update Update, bool TransposeA, bool TransposeB, class T>
void block_product_in_form(index b, const T* a, const T* bb, T* c) {
  using access = block_access<TransposeA, TransposeB>;
  if (b == 2) return closed_form_product<2, Update, access>(a, bb, c);
  if (b == 3) return closed_form_product<3, Update, access>(a, bb, c);
  if (b <= 0) return;
  if constexpr (Update == block_update::set) std::fill(c, c + b * b, T{});
  general_block_product<TransposeA, TransposeB>(b, a, bb, c);
}

}  // namespace detail

/// C (= or +=) op(A) op(B) for b x b blocks; a nonzero flag reads its operand transposed. C must
/// overlap neither operand; A and B may be one block. A set never reads C.
template <block_update Update, class T>
void block_product(index b, bool transpose_a, const T* a, bool transpose_b, const T* bb, T* c) {
  if (transpose_a)
    transpose_b ? detail::block_product_in_form<Update, true, true>(b, a, bb, c)
                : detail::block_product_in_form<Update, true, false>(b, a, bb, c);
  else
    transpose_b ? detail::block_product_in_form<Update, false, true>(b, a, bb, c)
                : detail::block_product_in_form<Update, false, false>(b, a, bb, c);
}

}  // namespace qel::sparse

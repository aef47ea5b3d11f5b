// One thread's share of y += alpha op(A)^T x over the chosen blocks of a block-sparse matrix, op
// the identity or the conjugate of each entry: block row i reads x_i and adds into y_q at the
// block column q of each chosen block, also outside the range. Beta is the caller's.
//
// Transposition swaps the two block primitives: blocks stored by rows update y_q line by line,
// and blocks stored by columns take a row dot per element of y_q. Sizes 2 and 3 sum each column of
// a block first and add alpha times the sum; the others put alpha on x. Outside sizes 2 and 3, the
// lower and diagonal selections clear y_i as block row i begins: no earlier row of the call can
// reach it. c conjugated works in double and rounds y after every line of a block.
#pragma once

#include "sparse/bsr_mv/general.h"

namespace qel::sparse {

/// y[t] += formed(line[t]) s for t < b, the entry leading each product.
template <entry_form Form, class T>
QEL_INLINE void add_formed_line(index b, T s, const T* line, T* y) {
  const auto scale = simd::broadcast(s);
  sweep<T>(0, b, [&](index t, auto lanes) QEL_LAMBDA {
    const auto entries = formed<Form>(simd::load(line + t, lanes));
    simd::store(y + t, add_product(entries, scale, simd::load(y + t, lanes)), lanes);
  });
}

/// The sum over e of formed(line[e]) (alpha x[e]), as `scaled_row_sum` orders it.
template <entry_form Form, class T>
QEL_INLINE T formed_row_sum(const T* line, const T* s, index b, simd::vec<T> alpha) {
  constexpr sum_schedule schedule{.block = 2, .accumulators = 2, .rest = sum_rest::into_first};
  const auto add_vector = [&](index e, auto count, simd::vec<T> sum) QEL_LAMBDA {
    const auto lanes = mask_of<T>(count);
    const auto ax = scaled_segment<lead::first>(alpha, s + e, lanes);
    return add_product(formed<Form>(simd::load(line + e, lanes)), ax, sum);
  };
  return lane_sum<schedule>(b, neutral<T>(), add_vector, [](index, T sum) { return sum; });
}

/// Sizes 2 and 3: y[c] += alpha (the sum over e of formed(B(e, c)) x[e]), the sum from the left;
/// real values chain it from the second row and fuse alpha into y.
template <entry_form Form, class T, layout Order>
QEL_INLINE void add_small_transposed(square_block<T, Order> block, const T* x, T alpha, T* y) {
  const index b = block.size;
  for (index c = 0; c < b; ++c) {
    if constexpr (is_complex<T>) {
      T s = mul(formed<Form>(block(0, c)), x[0]);
      for (index e = 1; e < b; ++e) s = s + mul(formed<Form>(block(e, c)), x[e]);
      y[c] = y[c] + mul(alpha, s);
    } else {
      T t = x[1] * block(1, c);
      t = fma(x[0], block(0, c), t);
      if (b == 3) t = fma(x[2], block(2, c), t);
      y[c] = fma(alpha, t, y[c]);
    }
  }
}

/// The float slots of four complex values under a mask of four complex doubles.
constexpr simd::mask<float> float_slots(simd::mask<cdouble> lanes) {
  return simd::mask<float>::of(lanes.bits);
}
constexpr simd::mask<float> float_slots(simd::whole) {
  return simd::first<float>(simd::vec<double>::width);
}

/// Four complex floats from p on, in double.
template <class Mask>
QEL_INLINE simd::vec<cdouble> load_widened(const cfloat* p, Mask lanes) {
  const auto floats = simd::load(reinterpret_cast<const float*>(p), float_slots(lanes));
  return simd::as<cdouble>(simd::widen<0>(floats));
}

template <class Mask>
QEL_INLINE void store_narrowed(cfloat* p, simd::vec<cdouble> v, Mask lanes) {
  const auto doubles = simd::as<double>(v);
  simd::store(reinterpret_cast<float*>(p), simd::narrow(doubles, doubles), float_slots(lanes));
}

/// c conjugated, one block in double: sizes 2 and 3 round each column's sum once before alpha
/// scales it in single; the others round y[c] after each line e of the block, which blocks stored
/// by rows do four elements of y at a time.
template <layout Order>
QEL_INLINE void add_widened_conjugate(square_block<cfloat, Order> block, const cfloat* x,
                                      cfloat alpha, cfloat* y) {
  const index b = block.size;
  const auto wide = [](cfloat v) { return cdouble{v.re, v.im}; };
  const auto narrow = [](cdouble v) { return cfloat{float(v.re), float(v.im)}; };
  if (b == 2 || b == 3) {
    for (index c = 0; c < b; ++c) {
      cdouble s = mul(conj(wide(block(0, c))), wide(x[0]));
      for (index e = 1; e < b; ++e) s = s + mul(conj(wide(block(e, c))), wide(x[e]));
      y[c] = y[c] + mul(alpha, narrow(s));
    }
    return;
  }
  const cdouble alpha_wide = wide(alpha);
  for (index e = 0; e < b; ++e) {
    const cdouble w = mul(alpha_wide, wide(x[e]));
    if constexpr (Order == layout::row_major) {
      const auto ws = simd::broadcast(w);
      const cfloat* line = block.line(e);
      sweep<cdouble, 2>(0, b, [&](index c, auto lanes) QEL_LAMBDA {
        const auto sum = load_widened(y + c, lanes) + mul(conj(load_widened(line + c, lanes)), ws);
        store_narrowed(y + c, sum, lanes);
      });
    } else {
      for (index c = 0; c < b; ++c) y[c] = narrow(wide(y[c]) + mul(conj(wide(block(e, c))), w));
    }
  }
}

template <entry_form Form, class T, class I, layout Order>
void bsr_transposed_product(range rows, bsr_view<T, I, Order> a, selection chosen, T alpha,
                            const T* x, T* y) {
  const index b = a.size;
  if (rows.empty() || b < 1) return;
  const bool small = b == 2 || b == 3;
  const bool clears =
      !small && (chosen == selection::lower_blocks || chosen == selection::diagonal_blocks);
  const auto alphas = simd::broadcast(alpha);
  for (index i = rows.begin; i < rows.end; ++i) {
    const T* xi = x + i * b;
    if (clears) std::memset(static_cast<void*>(y + i * b), 0, b * sizeof(T));
    const range blocks = a.positions(i);
    for (index k = blocks.begin; k < blocks.end; ++k) {
      const index q = a.column(k);
      if (!takes(chosen, i, q)) continue;
      const auto block = a.at(k);
      T* yq = y + q * b;
      if constexpr (Form.conjugate && std::is_same_v<T, cfloat>) {
        add_widened_conjugate(block, xi, alpha, yq);
      } else if (small) {
        add_small_transposed<Form>(block, xi, alpha, yq);
      } else if constexpr (Order == layout::row_major) {
        for (index e = 0; e < b; ++e)
          add_formed_line<Form>(b, mul(alpha, xi[e]), block.line(e), yq);
      } else {
        for (index c = 0; c < b; ++c)
          yq[c] = yq[c] + formed_row_sum<Form>(block.line(c), xi, b, alphas);
      }
    }
  }
}

}  // namespace qel::sparse

// The family's entries by type, and the element formulas that fix their bits.
#pragma once

#include "qel/trans.h"
#include "tests/support/check.h"
#include "tests/support/complex_model.h"

namespace qel::test {

#define QEL_ENTRY(name)                                                              \
  template <class T>                                                                 \
  constexpr auto name =                                                              \
      by_type<T>(qel_trans_avx512_kor_qel_s##name, qel_trans_avx512_kor_qel_d##name, \
                 qel_trans_avx512_kor_qel_c##name, qel_trans_avx512_kor_qel_z##name)
QEL_ENTRY(omatcopy);
QEL_ENTRY(omatcopy2);
QEL_ENTRY(omatcopy2_seq);
QEL_ENTRY(imatcopy);
QEL_ENTRY(omatadd);
#undef QEL_ENTRY

inline bool transposing(char op) { return op == 'T' || op == 'C'; }
inline bool conjugating(char op) { return op == 'R' || op == 'C'; }

/// alpha x or alpha conj(x), with alpha leading where its imaginary part fuses the product of
/// alpha.re, and otherwise x.
template <class T>
T product(T alpha, T x, char op, bool fuses_alpha_re) {
  if constexpr (is_complex<T>) {
    if (conjugating(op)) x.im = -x.im;
  }
  return fuses_alpha_re ? led_product(alpha, x) : led_product(x, alpha);
}

/// Where the row-major storage of op^-1(X) keeps the elements of a rows x cols matrix X.
struct storage {
  index rows, cols;
  char op;
  index padding, step = 1;

  index lines() const { return transposing(op) ? cols : rows; }
  index length() const { return span_of(transposing(op) ? rows : cols, step); }
  index ld() const { return length() + padding; }
  index size() const { return (lines() - 1) * ld() + length(); }
  index at(index i, index j) const {
    return transposing(op) ? j * ld() + i * step : i * ld() + j * step;
  }
};

template <class T>
bool same_bytes(const guarded_array<T>& x, const guarded_array<T>& y) {
  return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(T)) == 0;
}

inline constexpr std::pair<index, index> shapes[] = {{1, 1},   {1, 37},  {37, 1},  {4, 4},   {5, 9},
                                                     {15, 17}, {16, 16}, {33, 20}, {65, 131}};

}  // namespace qel::test

// C += alpha Â B, where Â is the symmetric, Hermitian or skew matrix of which one triangle of
// blocks is stored. One walk serves all three: block rows rising, blocks in storage order; an
// off-diagonal block of the triangle first adds to its own rows of C (direct) and then, transposed,
// to the rows of its block column (mirror); a diagonal block goes line by line, each strict entry
// of its triangle used both ways and then the line's diagonal entry.
//
// What tells the matrices apart is how an entry enters each of the three terms:
//
//   matrix      code  direct     mirror       diagonal
//   symmetric   0, 1  a          a            a
//   symmetric   2     conj a     conj a       conj a        (complex; real as code 0)
//   Hermitian   0     a          conj a       a
//   Hermitian   1     conj a     a            a
//   Hermitian   2     conj a     conj a       conj a
//   skew        -     a          -a           none
#pragma once

#include "simd/gather.h"
#include "spblas/bsr/arrays.h"
#include "support/dispatch.h"

namespace qel::spblas {

/// How the lanes of a run's sum fold into one value: by halves down to four lanes and then as
/// (1 + 2) + (0 + 3); or, from sixteen, one halving to h(0 ... 7) and then the even and the odd
/// lanes apart, ((h0 + h6) + (h2 + h4)) + ((h1 + h7) + (h3 + h5)); or by halves down to one.
enum class run_fold { quarters, even_odd, halves };

/// How sums fold by default: real single precision even and odd lanes apart, the others by
/// quarters. In tests/spblas/bsr/matrix_products_test.cpp,
/// BsrMatrixProducts.RealSymmetricColumnsSumTheirRuns holds the real rows.
template <class T>
constexpr run_fold run_fold_of =
    !is_complex<T> && is_single<T> ? run_fold::even_odd : run_fold::quarters;

/// Where the products of a run past its last double step go: into the lanes of the first
/// accumulator in masked steps; one at a time onto the value that the sum is added to; or one at
/// a time into a sum of their own, from zero, added to the folded lanes before the target.
enum class run_rest { lanes, onto_target, apart };

/// Which factor leads the complex products of the kernels of several columns: alpha (first) or
/// the entry in the scaled entry s; s (first) or B in the terms of a row of C, that is of an
/// off-diagonal block, in the pairs of terms of a diagonal block's strict entries, and in the terms
/// of a diagonal entry in the lower and in the upper triangle.
struct column_leads {
  lead scaled = lead::first, row = lead::first, pair = lead::first;
  lead diagonal_lower = lead::first, diagonal_upper = lead::first;
};

/// How a kernel of one column forms its products. The leads say whether alpha (first) or the
/// other factor leads alpha times an element of b, in the passes over off-diagonal blocks and in
/// the lines of diagonal blocks, alpha times an entry, and alpha times a diagonal entry; an entry
/// leads its terms with a scaled b, and `entry_term` says whether a scaled entry (first) or b
/// leads its terms, except in the direct pass of a zero-based off-diagonal block, where the scaled
/// entry leads the rows of the double steps and `direct_rest` the others. The sums of the
/// off-diagonal blocks and of the lines of the diagonal blocks end as their rests say, and fold as
/// `fold` says.
struct line_products {
  lead scaled_b = lead::first, scaled_b_in_lines = lead::first, scaled_entry = lead::first,
       scaled_diagonal = lead::first, entry_term = lead::first, direct_rest = lead::first;
  /// Which leads the terms added at once in a line of a diagonal block: the entry (first) or the
  /// scaled b. Without `line_sums` the line's other terms go one at a time into its own element,
  /// alpha times the entry led as `scaled_entry_in_lines` says.
  lead spread_term = lead::first;
  bool line_sums = true;
  lead scaled_entry_in_lines = lead::first;
  run_rest off_diagonal_rest = run_rest::lanes, line_rest = run_rest::lanes;
  run_fold fold = run_fold::quarters;
};

struct mirror_forms {
  entry_form direct, mirror, diagonal;
  column_leads leads;
  line_products lines;
};

enum class symmetry { symmetric, hermitian, skew };

/// The leads of the kernels of several columns. In tests/spblas/bsr/matrix_products_test.cpp,
/// BsrMatrixProducts.ComplexSymmetricColumnsKeepTheirLeadingFactors holds the symmetric and
/// Hermitian rows, and BsrMatrixProducts.ComplexSkewTermsGoOneAtATime the skew one.
template <class T, class I, int Base>
constexpr column_leads column_leads_of(symmetry kind) {
  using enum lead;
  // Skew: alpha leads the entry, and s leads B, in every term.
  if (kind == symmetry::skew) return {};
  // Complex double: the entry leads s, and B every term.
  if (std::is_same_v<T, cdouble>) return {second, second, second, second, second};
  // Complex single: alpha leads s. Zero-based, B leads the terms of an off-diagonal block and of a
  // diagonal entry, s those of the pairs.
  if (Base == 0) return {.row = second, .diagonal_lower = second, .diagonal_upper = second};
  // One-based, s leads every term, except that with 32-bit integers B leads those of a diagonal
  // entry in the upper triangle.
  if (sizeof(I) == 4) return {.diagonal_upper = second};
  return {};
}

/// How the kernels of one column form their products; each row names the test in
/// tests/spblas/bsr/matrix_products_test.cpp that holds it.
template <class T, class I, int Base>
constexpr line_products line_products_of(symmetry kind) {
  using enum lead;
  constexpr bool complex_double = std::is_same_v<T, cdouble>;
  if (kind == symmetry::skew) {
    // One-based complex single: the lines of diagonal blocks add their terms one at a time, the
    // scaled b leading those into the other rows; the entry leads alpha in the sums and b its
    // terms (BsrMatrixProducts.OneBasedComplexSkewKeepsItsOrder, SkewColumnsKeepTheirOrder).
    if (std::is_same_v<T, cfloat> && Base == 1)
      return {.scaled_entry = second,
              .entry_term = second,
              .spread_term = second,
              .line_sums = false,
              .fold = run_fold::halves};
    // The rest of BsrMatrixProducts.SkewColumnsKeepTheirOrder. One-based: the lines of diagonal
    // blocks add their terms one at a time, b leading; complex double sends the rests of the sums
    // of off-diagonal blocks onto C one at a time. Zero-based: complex double sends them onto C
    // and those of the lines apart. Complex sums fold by halves.
    if (Base == 1)
      return {.entry_term = second,
              .line_sums = false,
              .off_diagonal_rest = complex_double ? run_rest::onto_target : run_rest::lanes,
              .fold = is_complex<T> ? run_fold::halves : run_fold_of<T>};
    return {.off_diagonal_rest = complex_double ? run_rest::onto_target : run_rest::lanes,
            .line_rest = complex_double ? run_rest::apart : run_rest::lanes,
            .fold = is_complex<T> ? run_fold::halves : run_fold_of<T>};
  }
  // Complex double: the other factor leads alpha everywhere, the sums fold by halves, and the
  // rests of the sums of off-diagonal blocks go onto C one at a time, those of the lines of
  // diagonal blocks apart (BsrMatrixProducts.ComplexDoubleSymmetricColumnsSumTheirRuns).
  if (complex_double)
    return {.scaled_b = second,
            .scaled_b_in_lines = second,
            .scaled_entry = second,
            .scaled_diagonal = second,
            .entry_term = second,
            .off_diagonal_rest = run_rest::onto_target,
            .line_rest = run_rest::apart,
            .fold = run_fold::halves};
  // Complex single: alpha leads b in the lines and in the one-based direct passes, and leads the
  // diagonal entries; the entry leads alpha in the other sums and terms, and b the rest of a
  // zero-based direct pass; b leads the terms of scaled entries; the sums fold by halves
  // (BsrMatrixProducts.ComplexSingleSymmetricColumnsSumTheirRuns).
  if (is_complex<T>)
    return {.scaled_b = Base == 0 ? second : first,
            .scaled_entry = second,
            .entry_term = second,
            .direct_rest = second,
            .fold = run_fold::halves};
  // Real: first factors leading (BsrMatrixProducts.RealSymmetricColumnsSumTheirRuns).
  return {.fold = run_fold_of<T>};
}

template <class T, class I, int Base>
consteval mirror_forms mirror_forms_of(symmetry kind, int code) {
  const bool complex = is_complex<T>;
  const column_leads leads = column_leads_of<T, I, Base>(kind);
  const line_products lines = line_products_of<T, I, Base>(kind);
  switch (kind) {
    case symmetry::symmetric: {
      const entry_form form{.conjugate = complex && code == 2};
      return {form, form, form, leads, lines};
    }
    case symmetry::hermitian:
      return {{.conjugate = code != 0},
              {.conjugate = code != 1},
              {.conjugate = code == 2},
              leads,
              lines};
    default: return {{}, {.negate = true}, {}, leads, lines};
  }
}

template <class T, class I, int Base>
struct mirrored_product {
  bsr_arrays<T, I, Base> a;
  index rows, columns;  ///< Block rows, and dense columns.
  T alpha;
  dense_slice<const T> b;
  dense_slice<T> c;
  triangle part;
  bool with_diagonal;
};

/// C(row to) += s B(row from) over the columns, s = alpha value with the leads that `Scaled` and
/// `Term` name.
template <lead Scaled, lead Term, class T, class I, int Base>
QEL_INLINE void add_entry(const mirrored_product<T, I, Base>& p, T value, index to, index from) {
  add_scaled_row<rounding::fused, T, Term>(p.columns, mul_led<Scaled>(p.alpha, value),
                                           p.b.row(from), p.c.row(to));
}

/// target + the sum over a run of `len` products a(s) b(s), each fused into the partial sum of its
/// lane: double steps fill two accumulators, the rest goes where `Rest` says. The lanes of the
/// accumulators' sum fold as `Fold` says and are added to the target last.
template <run_rest Rest, run_fold Fold, class T, class A, class B>
QEL_INLINE T add_run_sum(T target, index len, A a_of, B b_of) {
  using V = simd::vec<T>;
  constexpr index width = V::lanes;
  V first{}, second{};
  index s = 0;
  for (; s + 2 * width <= len; s += 2 * width) {
    first = add_product(a_of(s, simd::whole{}), b_of(s, simd::whole{}), first);
    second = add_product(a_of(s + width, simd::whole{}), b_of(s + width, simd::whole{}), second);
  }
  T lane[width], apart{};
  if constexpr (Rest != run_rest::lanes) {
    for (; s < len; ++s) {
      const auto one = simd::first<T>(1);
      simd::store(lane, mul(a_of(s, one), b_of(s, one)));
      if constexpr (Rest == run_rest::apart)
        apart = apart + lane[0];
      else
        target = target + lane[0];
    }
  } else {
    // The lanes beyond the run keep their sums: a factor scaled by an infinite alpha would put
    // 0 inf, NaN, there, and the fold would carry it into the run's sum. Where alpha is finite
    // the lanes would only add a zero to sums that are never -0, which leaves their bits.
    for (; s < len; s += width) {
      const auto lanes = simd::up_to<T>(len - s);
      first = simd::select(lanes, add_product(a_of(s, lanes), b_of(s, lanes), first), first);
    }
  }
  simd::store(lane, first + second);
  T sum;
  if constexpr (Fold == run_fold::halves) {
    for (index half = width / 2; half >= 1; half /= 2)
      for (index l = 0; l < half; ++l) lane[l] = lane[l] + lane[l + half];
    sum = lane[0];
  } else if constexpr (Fold == run_fold::even_odd) {
    for (index l = 0; l < 8; ++l) lane[l] = lane[l] + lane[l + 8];
    sum = ((lane[0] + lane[6]) + (lane[2] + lane[4])) + ((lane[1] + lane[7]) + (lane[3] + lane[5]));
  } else {
    for (index half = width / 2; half >= 4; half /= 2)
      for (index l = 0; l < half; ++l) lane[l] = lane[l] + lane[l + half];
    sum = (lane[1] + lane[2]) + (lane[0] + lane[3]);
  }
  if constexpr (Rest == run_rest::apart) sum = sum + apart;
  return target + sum;
}

/// alpha, as an element and across a vector, for the products of the column walk.
template <class T>
struct alpha_scale {
  T value;
  simd::vec<T> lanes;
};

/// alpha x, for an element x or a vector of them, led as `Lead` says.
template <lead Lead, class T>
QEL_INLINE T scaled_by(const alpha_scale<T>& alpha, T x) {
  return mul_led<Lead>(alpha.value, x);
}
template <lead Lead, class T>
QEL_INLINE simd::vec<T> scaled_by(const alpha_scale<T>& alpha, simd::vec<T> x) {
  return mul_led<Lead>(alpha.lanes, x);
}

/// target + the sum over a run of `len` terms of the scaled entries alpha entry(s) with the
/// elements b_of(s), the scaled entry leading as `L` says.
template <line_products L, run_rest Rest, class T, class Entry, class B>
QEL_INLINE T add_entry_terms(const alpha_scale<T>& alpha, T target, index len, Entry entry,
                             B b_of) {
  const auto s_of = [&](index s, auto lanes)
                        QEL_LAMBDA { return scaled_by<L.scaled_entry>(alpha, entry(s, lanes)); };
  if constexpr (L.entry_term == lead::first)
    return add_run_sum<Rest, L.fold>(target, len, s_of, b_of);
  else
    return add_run_sum<Rest, L.fold>(target, len, b_of, s_of);
}

/// A diagonal block of the column walk, whose rows of C start at r0. Its stored line t adds the
/// terms of its strict entries into the rows they name at once, b of row t scaled by alpha; sums
/// their terms against b into row t, alpha on the entry; and then adds its diagonal entry.
template <mirror_forms Forms, class T, class I, int Base>
QEL_INLINE void add_diagonal_lines(const mirrored_product<T, I, Base>& p,
                                   square_block<T, block_order(Base)> block, index r0,
                                   const alpha_scale<T>& alpha) {
  constexpr bool by_rows = Base == 0;
  constexpr line_products L = Forms.lines;
  // In a line of a diagonal block, the terms into the other rows are mirror terms when the line is
  // a row, direct ones when it is a column.
  constexpr entry_form spread = by_rows ? Forms.mirror : Forms.direct;
  constexpr entry_form summed = by_rows ? Forms.direct : Forms.mirror;
  const index lb = p.a.size;
  const bool before = (p.part == triangle::lower) == by_rows;  // The strict part precedes t.
  const T* b = p.b.data;
  T* c = p.c.data;
  for (index t = 0; t < lb; ++t) {
    const T* line = block.line(t);
    const index begin = before ? 0 : t + 1, end = before ? t : lb;
    if (begin < end) {
      const auto v_v = simd::broadcast(scaled_by<L.scaled_b_in_lines>(alpha, b[r0 + t]));
      sweep<T>(begin, end, [&](index u, auto lanes) QEL_LAMBDA {
        const auto a = formed<spread>(simd::load(line + u, lanes));
        simd::store(c + r0 + u,
                    add_product_led<L.spread_term>(a, v_v, simd::load(c + r0 + u, lanes)), lanes);
      });
      if constexpr (L.line_sums) {
        c[r0 + t] = add_entry_terms<L, L.line_rest>(
            alpha, c[r0 + t], end - begin,
            [&](index s, auto lanes)
                QEL_LAMBDA { return formed<summed>(simd::load(line + begin + s, lanes)); },
            [&](index s, auto lanes) QEL_LAMBDA { return simd::load(b + r0 + begin + s, lanes); });
      } else {
        for (index u = begin; u < end; ++u)
          c[r0 + t] = add_product_led<L.entry_term>(
              scaled_by<L.scaled_entry_in_lines>(alpha, formed<summed>(line[u])), b[r0 + u],
              c[r0 + t]);
      }
    }
    if (p.with_diagonal)
      c[r0 + t] = add_product_led<L.entry_term>(
          scaled_by<L.scaled_diagonal>(alpha, formed<Forms.diagonal>(block(t, t))), b[r0 + t],
          c[r0 + t]);
  }
}

/// The direct terms of an off-diagonal block of the column walk, in block row r0 and block column
/// d (both as rows of C): block column after block column, each term fused into C.
template <mirror_forms Forms, class T, class I, int Base>
QEL_INLINE void add_direct_terms(const mirrored_product<T, I, Base>& p,
                                 square_block<T, block_order(Base)> block, index r0, index d,
                                 const alpha_scale<T>& alpha) {
  constexpr line_products L = Forms.lines;
  const index lb = p.a.size;
  const T* b = p.b.data;
  T* c = p.c.data;
  for (index k = 0; k < lb; ++k) {
    if constexpr (Base == 0) {
      // The scaled entry leads the terms of the rows in the double steps of a run of lb.
      const index whole = lb - lb % (2 * simd::vec<T>::lanes);
      for (index r = 0; r < lb; ++r) {
        const T s = scaled_by<L.scaled_entry>(alpha, formed<Forms.direct>(block(r, k)));
        c[r0 + r] = r < whole ? add_product(s, b[d + k], c[r0 + r])
                              : add_product_led<L.direct_rest>(s, b[d + k], c[r0 + r]);
      }
    } else {
      const auto v_v = simd::broadcast(scaled_by<L.scaled_b>(alpha, b[d + k]));
      const T* line = block.line(k);
      sweep<T>(0, lb, [&](index r, auto lanes) QEL_LAMBDA {
        const auto a = formed<Forms.direct>(simd::load(line + r, lanes));
        simd::store(c + r0 + r, add_product(a, v_v, simd::load(c + r0 + r, lanes)), lanes);
      });
    }
  }
}

/// The mirror terms of the same block: each column k of the block sums its terms with the rows of
/// b from r0 into row d + k of C.
template <mirror_forms Forms, class T, class I, int Base>
QEL_INLINE void add_mirror_sums(const mirrored_product<T, I, Base>& p,
                                square_block<T, block_order(Base)> block, index r0, index d,
                                const alpha_scale<T>& alpha) {
  constexpr line_products L = Forms.lines;
  const index lb = p.a.size;
  const T* b = p.b.data;
  T* c = p.c.data;
  for (index k = 0; k < lb; ++k) {
    const auto entries = [&](index s, auto lanes) QEL_LAMBDA {
      if constexpr (Base == 0)
        return formed<Forms.mirror>(
            simd::assemble<T>([&](int l) QEL_LAMBDA { return block(s + l, k); }, lanes));
      else
        return formed<Forms.mirror>(simd::load(block.line(k) + s, lanes));
    };
    const auto rows_of_b = [&](index s, auto lanes)
                               QEL_LAMBDA { return simd::load(b + r0 + s, lanes); };
    if constexpr (Base == 0)
      c[d + k] = add_run_sum<L.off_diagonal_rest, L.fold>(
          c[d + k], lb, entries, [&](index s, auto lanes) QEL_LAMBDA {
            return scaled_by<L.scaled_b>(alpha, rows_of_b(s, lanes));
          });
    else
      c[d + k] = add_entry_terms<L, L.off_diagonal_rest>(alpha, c[d + k], lb, entries, rows_of_b);
  }
}

/// One contiguous column. In an off-diagonal block a zero-based kernel adds the direct terms one
/// at a time, alpha on the entry, and sums the mirror terms with alpha on b; a one-based kernel
/// adds the direct terms at once, alpha on b, and sums the mirror terms with alpha on the entry. A
/// diagonal block's lines put alpha on b in the terms they add at once and on the entry in their
/// sums. For both, the terms added at once are those whose block line is read across (a column of
/// a row-major block, a row of a column-major one) and the sums run along the stored lines. An
/// off-diagonal block of the triangle adds its direct terms and then its mirror sums; a diagonal
/// block goes line by line.
template <mirror_forms Forms, class T, class I, int Base>
void mirrored_column_walk(const mirrored_product<T, I, Base>& p) {
  const index lb = p.a.size;
  const alpha_scale<T> alpha{p.alpha, simd::broadcast(p.alpha)};
  for (index i = 0; i < p.rows; ++i) {
    const index r0 = i * lb;
    const range blocks = p.a.positions(i);
    for (index q = blocks.begin; q < blocks.end; ++q) {
      const index column = p.a.column(q), d = column * lb;
      const auto block = p.a.at(q);
      if (column == i) {
        add_diagonal_lines<Forms>(p, block, r0, alpha);
      } else if ((column < i) == (p.part == triangle::lower)) {
        add_direct_terms<Forms>(p, block, r0, d, alpha);
        add_mirror_sums<Forms>(p, block, r0, d, alpha);
      }
    }
  }
}

/// The walk of several columns: every term goes into C at once. A diagonal block goes line by
/// line, the strict entries of its triangle rising along the line, each used both ways, and then
/// the line's diagonal entry.
template <mirror_forms Forms, class T, class I, int Base>
void mirrored_walk(const mirrored_product<T, I, Base>& p) {
  constexpr column_leads L = Forms.leads;
  const index lb = p.a.size;
  if (lb <= 0 || p.columns <= 0) return;
  if (p.columns == 1) return mirrored_column_walk<Forms>(p);
  constexpr bool by_rows = Base == 0;
  const bool before = (p.part == triangle::lower) == by_rows;  // The strict part precedes t.
  for (index i = 0; i < p.rows; ++i) {
    const index r0 = i * lb;
    const range blocks = p.a.positions(i);
    for (index q = blocks.begin; q < blocks.end; ++q) {
      const index column = p.a.column(q);
      const auto block = p.a.at(q);
      const index d = column * lb;
      if (column == i) {
        for (index t = 0; t < lb; ++t) {
          for (index u = before ? 0 : t + 1; u < (before ? t : lb); ++u) {
            const index r = by_rows ? t : u, k = by_rows ? u : t;
            const T value = block(r, k);
            add_entry<L.scaled, L.pair>(p, formed<Forms.direct>(value), r0 + r, r0 + k);
            add_entry<L.scaled, L.pair>(p, formed<Forms.mirror>(value), r0 + k, r0 + r);
          }
          if (!p.with_diagonal) continue;
          const T value = formed<Forms.diagonal>(block(t, t));
          if (p.part == triangle::lower)
            add_entry<L.scaled, L.diagonal_lower>(p, value, r0 + t, r0 + t);
          else
            add_entry<L.scaled, L.diagonal_upper>(p, value, r0 + t, r0 + t);
        }
        continue;
      }
      if ((column < i) != (p.part == triangle::lower)) continue;
      // Storage order: by rows, or by columns.
      const auto each_entry = [&](auto visit) {
        for (index t = 0; t < lb; ++t)
          for (index u = 0; u < lb; ++u) {
            const index r = by_rows ? t : u, k = by_rows ? u : t;
            visit(r, k, block(r, k));
          }
      };
      each_entry([&](index r, index k, T value) {
        add_entry<L.scaled, L.row>(p, formed<Forms.direct>(value), r0 + r, d + k);
      });
      each_entry([&](index r, index k, T value) {
        add_entry<L.scaled, L.row>(p, formed<Forms.mirror>(value), d + k, r0 + r);
      });
    }
  }
}

/// The code selects the forms; an unknown code does nothing.
template <symmetry Kind, class T, class I, int Base>
void mirrored_product_of(index code, const mirrored_product<T, I, Base>& p) {
  const auto run = [&](auto known) {
    mirrored_walk<mirror_forms_of<T, I, Base>(Kind, known())>(p);
  };
  dispatch<0, 1, 2>(code, run);
}

/// The dense operands: one contiguous column when n = 1 (ld not read), else by rows in the
/// zero-based kernels and by columns in the one-based ones.
template <int Base, class T, class I>
dense_slice<T> dense_operand(T* data, index n, const I* ld) {
  if (n == 1) return single_column(data);
  return slice_columns(data, block_order(Base), *ld, {0, n});
}

}  // namespace qel::spblas

/// Symmetric and Hermitian kernels: 16 arguments.
#define QEL_DEFINE_BSR_MIRRORED(kind, name, T, I)                                            \
  void name(const I* op, const I* lower, const I* diag, const I* m, const I* n, const I* lb, \
            const T* alpha, const T* val, const I* indx, const I* pntrb, const I* pntre,     \
            const T* b, const I* ldb, T* c, const I* ldc, const I* coloff) {                 \
    using namespace qel::spblas;                                                             \
    constexpr int base = base_of(#name);                                                     \
    if (*op < 0 || *op > 2 || *m < 1) return;                                                \
    const qel::index columns = *n;                                                           \
    mirrored_product_of<kind, T, I, base>(                                                   \
        *op, {bsr_of<base>(*m, *lb, val, indx, pntrb, pntre, *coloff), *m, columns, *alpha,  \
              dense_operand<base>(b, columns, ldb), dense_operand<base>(c, columns, ldc),    \
              *lower == 1 ? qel::triangle::lower : qel::triangle::upper, *diag != 0});       \
  }

/// Skew kernels: 14 arguments. The one-based ones take one column and never read n, ldb, ldc.
#define QEL_DEFINE_BSR_SKEW(name, T, I)                                                        \
  void name(const I* lower, const I* m, const I* n, const I* lb, const T* alpha, const T* val, \
            const I* indx, const I* pntrb, const I* pntre, const T* b, const I* ldb, T* c,     \
            const I* ldc, const I* coloff) {                                                   \
    using namespace qel::spblas;                                                               \
    constexpr int base = base_of(#name);                                                       \
    if (*m < 1) return;                                                                        \
    const qel::index columns = base == 1 ? 1 : *n;                                             \
    mirrored_walk<mirror_forms_of<T, I, base>(symmetry::skew, 0), T, I, base>(                 \
        {bsr_of<base>(*m, *lb, val, indx, pntrb, pntre, *coloff), *m, columns, *alpha,         \
         dense_operand<base>(b, columns, ldb), dense_operand<base>(c, columns, ldc),           \
         *lower == 1 ? qel::triangle::lower : qel::triangle::upper, false});                   \
  }

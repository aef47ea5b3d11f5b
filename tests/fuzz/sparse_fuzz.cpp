// Sparse handles over CSR arrays drawn from the input, some with no values, with sizes, bases and
// layouts now and then absurd; then hints, optimize, conversions, exports, changes of a stored
// value and the products with a second handle (CSR or both BSR, patterns included) in any order.
// Every call answers with a status, what an export hands back is the dense matrix (or its op) that
// the arrays describe as last changed, and a product answers as its checks say and gives the naive
// product. The bytes left over draw block products and solves on plain arrays
// (sparse_block_products.h).
#include <algorithm>
#include <vector>

#include "core/control.h"
#include "qel/core/services.h"
#include "qel/sparse.h"
#include "tests/fuzz/entry.h"
#include "tests/fuzz/input.h"
#include "tests/fuzz/sparse_block_products.h"

namespace qel::fuzz {
namespace {

using handle = qel_sparse_matrix_handle_i4*;
using dense = std::vector<double>;  // Row-major, rows x cols.

// The statuses a handle call may give. run passes the answers of create and of its steps through
// here, so any other number fails.
bool answered(qel_sparse_status s) {
  return among<qel_sparse_status>(
      s, {QEL_SPARSE_SUCCESS, QEL_SPARSE_NULL_POINTER, QEL_SPARSE_NO_MEMORY,
          QEL_SPARSE_INVALID_VALUE, QEL_SPARSE_NOT_SUPPORTED});
}

// A plain op gives the matrix back and any other value transposes it, so callers must replace an
// unknown op first. Conjugating changes nothing for real values. With rows 2 and cols 3, entry (0,
// 2) moves from a[2] to t[2 * 2 + 0] = t[4].
dense op_of(const dense& a, int rows, int cols, int op) {
  if (op == QEL_SPARSE_PLAIN) return a;
  dense t(a.size());
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) t[j * rows + i] = a[i * cols + j];
  return t;
}

/// The dense matrix of the CSR arrays that an export handed out, or a failure.
void expect_csr(const dense& want, int rows, int cols, int got_rows, int got_cols,
                const int* starts, const int* ends, const int* indices, const double* values,
                int base) {
  // The sizes are compared first because the loop below walks `rows` rows of the exported
  // pointers, whatever size the export gave.
  check(got_rows == rows && got_cols == cols, "an export gives the sizes of op(A)", got_rows);
  dense got(want.size());
  for (int i = 0; i < rows; ++i)
    for (int p = starts[i] - base; p < ends[i] - base; ++p) {
      // Pointers and columns count from the same base: in base 1 a first pointer of 1 means
      // position 0, and a column of 1 means column 0.
      const int j = indices[p] - base;
      check(j >= 0 && j < cols, "an exported column lies inside the matrix", j);
      // Adding rather than assigning makes a nonzero entry that is exported twice show up as a
      // wrong sum. Null values mean a pattern, whose entries count as ones.
      got[i * cols + j] += values ? values[p] : 1;
    }
  // Exact equality works here because the values are small integers, copied or added without
  // rounding.
  check(got == want, "an export holds the entries of op(A)");
}

// The naive product of a (m x k) and b (k x n), both row-major. c starts at zero and collects the
// terms; with integers this small no sum rounds, so callers compare the result with ==.
dense multiply(const dense& a, const dense& b, int m, int k, int n) {
  dense c(std::size_t(m) * n);
  for (int i = 0; i < m; ++i)
    for (int p = 0; p < k; ++p)
      for (int j = 0; j < n; ++j) c[i * n + j] += a[i * k + p] * b[p * n + j];
  return c;
}

/// A second operand: CSR arrays of the given size drawn from the input, maybe a pattern, and the
/// dense matrix they describe (ones for a pattern's entries).
struct operand {
  // The arrays live beside the handle and go only after the destructor's body has destroyed it, so
  // they stay valid for as long as h may refer to them.
  int rows, cols, base;
  bool pattern;
  std::vector<int> starts, indices;
  std::vector<double> values;
  dense a;
  handle h = nullptr;

  // Walks the places in row order and stores each at most once, so the columns of a row come out
  // ascending and distinct. A pattern still draws values; only the dense matrix and the pointer
  // given to create differ.
  operand(input& in, int rows_, int cols_)
      : rows(rows_), cols(cols_), base(int(in.between(0, 1))), pattern(in.bits(1) < 40) {
    a.assign(std::size_t(rows) * cols, 0);
    starts.push_back(base);
    for (int i = 0; i < rows; ++i) {
      for (int j = 0; j < cols; ++j)
        if (in.flag()) {
          // v may be 0. With values that is a stored zero: part of the structure, though the dense
          // matrix does not show it.
          const double v = double(in.between(-4, 4));
          indices.push_back(j + base);
          values.push_back(v);
          a[i * cols + j] = pattern ? 1 : v;
        }
      starts.push_back(int(indices.size()) + base);
    }
    // One spare slot keeps data() of both arrays usable when no entry was drawn.
    indices.push_back(0), values.push_back(0);
    // The rows lie back to back, so one array of rows + 1 pointers serves twice: row i starts at
    // starts[i] and ends at starts[i + 1].
    const qel_sparse_status made = qel_sparse_d_create_csr_i4_avx512_kor(
        &h, base, rows, cols, starts.data(), starts.data() + 1, indices.data(),
        pattern ? nullptr : values.data());
    check(made == QEL_SPARSE_SUCCESS, "create takes sound CSR arrays", made);
  }
  ~operand() { check(qel_sparse_destroy_i4_avx512_kor(h) == 0, "destroy succeeds"); }
  // A copy would hold the same h and destroy it a second time.
  operand(const operand&) = delete;
  operand& operator=(const operand&) = delete;
};

/// The BSR handle of a CSR one, with the block layout its base needs, or null when the block does
/// not divide the sizes.
handle to_blocks(handle h, int rows, int cols, int base, int block) {
  // Both sizes must divide: 6 x 4 takes block 2, but block 3 gives null because 4 % 3 is 1. The
  // caller then stays with CSR.
  if (rows % block != 0 || cols % block != 0) return nullptr;
  handle b = nullptr;
  // Zero-based blocks go by rows and one-based ones by columns, the same pairing that run expects
  // of an exported BSR handle.
  const int layout = base == 0 ? QEL_SPARSE_ROW_MAJOR : QEL_SPARSE_COLUMN_MAJOR;
  // 10 is the plain op, as in products, so the blocks hold A itself. The caller owns the new
  // handle and must destroy it.
  const qel_sparse_status s = qel_sparse_convert_bsr_i4_avx512_kor(h, block, layout, 10, &b);
  check(s == QEL_SPARSE_SUCCESS, "a block that divides the sizes converts", s);
  return b;
}

/// The dense matrix of a product's result handle, CSR or BSR, zero-based with row-major blocks.
dense dense_of_result(handle c, bool blocks, int rows, int cols) {
  dense got(std::size_t(rows) * cols);
  // A CSR export sets neither block nor layout, so their starting values, 1 and row-major, let the
  // checks and loops below serve both storages.
  int base, layout = QEL_SPARSE_ROW_MAJOR, r, k, block = 1, *starts, *ends, *indices;
  double* values;
  const qel_sparse_status s =
      blocks ? qel_sparse_d_export_bsr_i4_avx512_kor(c, &base, &layout, &r, &k, &block, &starts,
                                                     &ends, &indices, &values)
             : qel_sparse_d_export_csr_i4_avx512_kor(c, &base, &r, &k, &starts, &ends, &indices,
                                                     &values);
  check(s == QEL_SPARSE_SUCCESS, "a product's result exports in its storage", s);
  // This holds even for one-based operands. The loops below rely on it and subtract no base.
  check(base == 0 && layout == QEL_SPARSE_ROW_MAJOR, "a product's result is zero-based", base);
  // r and k count blocks: a 6 x 4 product in blocks of 2 must export r = 3 and k = 2.
  check(r * block == rows && k * block == cols, "a product's result has the product's size", r);
  check(values != nullptr, "a product's result has values");
  for (int i = 0; i < r; ++i)
    for (int p = starts[i]; p < ends[i]; ++p) {
      check(indices[p] >= 0 && indices[p] < k, "a result's column lies inside it", indices[p]);
      // e runs through a block by rows: with block 2, e = 2 is its row 1, column 0, and e = 3 its
      // row 1, column 1.
      for (int e = 0; e < block * block; ++e)
        got[(i * block + e / block) * cols + indices[p] * block + e % block] +=
            values[p * block * block + e];
    }
  return got;
}

/// spmmd, spmm, syrk and syrk_2s of A (rows x cols, in `a`) with a second operand drawn from the
/// input, in CSR or, for the first two, both in BSR of one block size. The answer is the status
/// that the checks in their order give, and on 0 the naive product.
qel_sparse_status products(input& in, handle h, const dense& a, int rows, int cols, int base,
                           bool pattern) {
  // 99 is an unknown op that each product below must refuse; 10 is plain, and 11 and 12 transpose.
  const int op = in.one_of<int>({10, 11, 12, 10, 11, 99});
  const bool plain = op == 10, known_op = op != 99;
  // op(A) is m x k, so k is the inner size that the second operand has to match.
  const int m = plain ? rows : cols, k = plain ? cols : rows;
  // The unknown op borrows the plain one so that x has some content; x is read only after a
  // success, which that op may not have.
  const dense x = op_of(a, rows, cols, op == 99 ? 10 : op);
  // 0 is spmmd, 1 spmm, 2 syrk, 3 syrk_2s and 4 copy, which takes no op and ignores the one drawn.
  const int kind = int(in.between(0, 4));
  if (kind == 4) {  // a copy, which keeps a pattern a pattern
    const qel_sparse_structure_descr descr{
        in.one_of<int>({QEL_SPARSE_GENERAL, QEL_SPARSE_SYMMETRIC, 99}),
        in.one_of<int>({QEL_SPARSE_LOWER, QEL_SPARSE_UPPER}), QEL_SPARSE_NON_UNIT};
    handle c = nullptr;
    const qel_sparse_status s = qel_sparse_copy_i4_avx512_kor(h, &descr, &c);
    // Only the unknown matrix type 99 is refused, with 3. The fill and missing values play no part
    // in the answer.
    check(s == (descr.matrix_type == 99 ? 3 : 0), "copy answers as its checks say", s);
    if (s != 0) return s;
    int got_base, got_rows, got_cols, *got_starts, *got_ends, *got_indices;
    double* got_values;
    check(qel_sparse_d_export_csr_i4_avx512_kor(c, &got_base, &got_rows, &got_cols, &got_starts,
                                                &got_ends, &got_indices, &got_values) == 0,
          "a copy of a CSR handle exports as CSR");
    check((got_values == nullptr) == pattern, "a copy has values where its source has");
    expect_csr(a, rows, cols, got_rows, got_cols, got_starts, got_ends, got_indices, got_values,
               got_base);
    check(qel_sparse_destroy_i4_avx512_kor(c) == 0, "destroy succeeds");
    return s;
  }
  if (kind >= 2) {  // syrk, or syrk_2s with B square of X's columns
    const bool two_sided = kind == 3;
    const int b_size = in.bits(1) < 24 ? int(in.between(1, 7)) : k;
    // B is k x k unless a draw gives it another size or a single column, which reaches the refusal
    // of a B that does not fit. syrk has no B, so its operand is a 1 x 1 that goes unused.
    operand b(in, two_sided ? b_size : 1, two_sided ? (in.bits(1) < 24 ? 1 : b_size) : 1);
    const int fill = in.one_of<int>({QEL_SPARSE_LOWER, QEL_SPARSE_UPPER, QEL_SPARSE_FULL});
    const qel_sparse_structure_descr descr{QEL_SPARSE_SYMMETRIC, fill, QEL_SPARSE_NON_UNIT};
    handle c = nullptr;
    const qel_sparse_status s = two_sided ? qel_sparse_syrk_2s_i4_avx512_kor(op, h, b.h, &descr, &c)
                                          : qel_sparse_syrk_i4_avx512_kor(op, h, &c);
    // The order matters: an unknown op gives 3 even when values are missing too, and missing
    // values give 6 even when B has the wrong size.
    const qel_sparse_status want = !known_op                                   ? 3
                                   : pattern || (two_sided && b.pattern)       ? 6
                                   : two_sided && (b.rows != k || b.cols != k) ? 3
                                                                               : 0;
    check(s == want, "syrk answers as its checks say", s);
    if (s != 0) {
      check(c == nullptr, "a refused syrk hands out no handle");
      return s;
    }
    // X B X^T with B's named triangle mirrored, or X X^T; only the upper triangle is kept.
    dense sym(std::size_t(k) * k);
    // For syrk the middle matrix is the identity, so one formula covers both calls.
    for (int i = 0; i < k; ++i)
      for (int j = 0; j < k; ++j) {
        // QEL_SPARSE_FULL is read like the upper triangle. Entry (2, 0) is then taken from its
        // mirror, b.a[0 * k + 2].
        const bool upper = fill != QEL_SPARSE_LOWER;
        const bool read = upper ? i <= j : i >= j;
        sym[i * k + j] = !two_sided ? i == j : read ? b.a[i * k + j] : b.a[j * k + i];
      }
    dense xt = op_of(x, m, k, 11);
    dense want_c = multiply(multiply(x, sym, m, k, k), xt, m, k, m);
    // The result's dense matrix has zeros where nothing is stored, so a nonzero kept below the
    // diagonal fails the comparison.
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < i; ++j) want_c[i * m + j] = 0;
    check(dense_of_result(c, false, m, m) == want_c, "syrk gives the upper triangle of X B X^T");
    check(qel_sparse_destroy_i4_avx512_kor(c) == 0, "destroy succeeds");
    return s;
  }

  const int b_rows = in.bits(1) < 24 ? int(in.between(1, 7)) : k;
  operand b(in, b_rows, int(in.between(1, 7)));
  // 0 means no blocks, and the product runs on the CSR handles.
  const int block = in.bits(1) < 100 ? int(in.between(1, 3)) : 0;
  // Patterns become blocks of ones.
  handle ha = h, hb = b.h, a_blocks = nullptr, b_blocks = nullptr;
  // The product goes to blocks only when both conversions gave a handle. If only one did, the CSR
  // handles are used, and the lone block handle is still destroyed at the end.
  if (block) {
    a_blocks = to_blocks(h, rows, cols, base, block);
    b_blocks = to_blocks(b.h, b.rows, b.cols, b.base, block);
    if (a_blocks && b_blocks) ha = a_blocks, hb = b_blocks;
  }
  const bool in_blocks = ha != h, inner_agrees = b.rows == k;
  // Blocks have values even when they come from a pattern, so 6 is expected from CSR operands
  // only.
  const bool no_values = !in_blocks && (pattern || b.pattern);
  qel_sparse_status s;
  if (kind == 0) {
    const int layout = in.one_of<int>({QEL_SPARSE_ROW_MAJOR, QEL_SPARSE_COLUMN_MAJOR, 7});
    // The smallest leading dimension that fits: a column of C holds m values, a row b.cols. The
    // unknown layout 7 is sized like rows, though its call must be refused.
    const int natural = layout == QEL_SPARSE_COLUMN_MAJOR ? m : b.cols;
    const int ldc =
        in.bits(1) < 24 ? int(in.between(-1, natural)) : natural + int(in.between(0, 2));
    const int lines = layout == QEL_SPARSE_COLUMN_MAJOR ? b.cols : m;
    // ldc may be 0 or -1, so the buffer takes at least 1 slot per line. The -99 in every slot
    // shows up writes by a refused call or into the room past `natural`.
    std::vector<double> c(std::size_t(std::max(ldc, 1)) * lines, -99);
    s = qel_sparse_d_spmmd_i4_avx512_kor(op, ha, hb, layout, c.data(), ldc);
    // Op, layout and a negative ldc are judged first, then missing values, then the sizes. With a
    // CSR pattern, ldc -1 gives 3 but ldc 0 gives 6.
    const qel_sparse_status want = !known_op || layout == 7 || ldc < 0 ? 3
                                   : no_values                         ? 6
                                   : !inner_agrees || ldc < natural    ? 3
                                                                       : 0;
    check(s == want, "spmmd answers as its checks say", s);
    const dense product = s == 0 ? multiply(x, b.a, m, k, b.cols) : dense{};
    for (int line = 0; line < lines; ++line)
      for (int e = 0; e < std::max(ldc, 1); ++e) {
        const double got = c[std::size_t(line) * std::max(ldc, 1) + e];
        const int i = layout == QEL_SPARSE_COLUMN_MAJOR ? e : line,
                  j = layout == QEL_SPARSE_COLUMN_MAJOR ? line : e;
        if (s == 0 && e < natural)
          check(got == product[i * b.cols + j], "spmmd gives op(A) B", i * 100 + j);
        else
          check(got == -99, "spmmd writes only C, and only on success", e);
      }
  } else {
    handle c = nullptr;
    s = qel_sparse_spmm_i4_avx512_kor(op, ha, hb, &c);
    // The same order as for spmmd, without the layout and ldc.
    const qel_sparse_status want = !known_op ? 3 : no_values ? 6 : !inner_agrees ? 3 : 0;
    check(s == want, "spmm answers as its checks say", s);
    if (s == 0) {
      // The result has the storage of its operands, so in_blocks also picks the export.
      check(dense_of_result(c, in_blocks, m, b.cols) == multiply(x, b.a, m, k, b.cols),
            "spmm gives op(A) B");
      check(qel_sparse_destroy_i4_avx512_kor(c) == 0, "destroy succeeds");
    } else {
      check(c == nullptr, "a refused spmm hands out no handle");
    }
  }
  for (const handle t : {a_blocks, b_blocks})
    if (t) check(qel_sparse_destroy_i4_avx512_kor(t) == 0, "destroy succeeds");
  return s;
}

void run(input& in) {
  const int rows = int(in.between(1, 7)), cols = int(in.between(1, 7));
  int base = int(in.between(0, 1));
  const bool pattern = in.flag();
  std::vector<int> starts{base}, indices;
  std::vector<double> values;
  // The model of the matrix. set_value below changes it along with the handle, and each later step
  // is compared with it as it then stands.
  dense a(rows * cols);
  for (int i = 0; i < rows; ++i) {
    std::vector<int> row(cols);
    for (int j = 0; j < cols; ++j) row[j] = j;
    const int count = int(in.between(0, cols));
    // Each round swaps a column not yet taken into place k, so the first `count` are distinct.
    // With cols 5 and k 3 the offset is 0 or 1, which picks place 3 or 4.
    for (int k = 0; k < count; ++k) std::swap(row[k], row[k + in.between(0, cols - 1 - k)]);
    // Sorting is left to a draw, so handles meet unsorted rows too. Only the chosen columns take
    // part.
    if (in.flag()) std::sort(row.begin(), row.begin() + count);
    for (int k = 0; k < count; ++k) {
      const double v = double(in.between(-4, 4));
      indices.push_back(row[k] + base);
      values.push_back(v);
      a[i * cols + row[k]] = pattern ? 1 : v;
    }
    starts.push_back(int(indices.size()) + base);
  }
  indices.push_back(0), values.push_back(0);  // Room for a null-size matrix's pointers.
  int create_rows = rows, create_cols = cols, create_base = base;
  // At most one argument of create is changed here, while the arrays stay as they are.
  if (in.bits(1) < 24) {
    switch (in.between(0, 2)) {
      case 0: create_rows = int(in.size_or_odd(-2, 0)); break;
      case 1: create_cols = int(in.size_or_odd(-2, 0)); break;
      default: create_base = int(in.size_or_odd(2, 3)); break;
    }
  }
  handle h = nullptr;
  const qel_sparse_status made = qel_sparse_d_create_csr_i4_avx512_kor(
      &h, create_base, create_rows, create_cols, starts.data(), starts.data() + 1, indices.data(),
      pattern ? nullptr : values.data());
  check(answered(made), "create answers a status", made);
  // A size below 1 or an unknown base is refused; a sound one that differs from the arrays' own is
  // the caller's mistake, and the handle is only destroyed.
  const bool bad = create_rows < 1 || create_cols < 1 || (create_base != 0 && create_base != 1);
  if (bad) check(made != QEL_SPARSE_SUCCESS, "create refuses a bad size or base", made);
  const bool own = create_rows == rows && create_cols == cols && create_base == base;
  // The steps below compare with the model, so they need a handle whose sizes and base are those
  // of the arrays.
  if (made != QEL_SPARSE_SUCCESS || !own) {
    if (h) qel_sparse_destroy_i4_avx512_kor(h);
    return;
  }
  // Holds h and the handles that conversions add. They are destroyed together after the last step,
  // so a converted handle outlives later changes of its source.
  std::vector<handle> made_handles{h};
  const int steps = int(in.between(1, 6));
  for (int s = 0; s < steps; ++s) {
    const int op =
        in.one_of<int>({QEL_SPARSE_PLAIN, QEL_SPARSE_TRANSPOSE, QEL_SPARSE_CONJUGATE_TRANSPOSE});
    // 99 is an unknown matrix type. The hints have to give no more than a known status, whatever
    // the descriptor says.
    const qel_sparse_structure_descr descr{
        in.one_of<int>({QEL_SPARSE_GENERAL, QEL_SPARSE_SYMMETRIC, QEL_SPARSE_TRIANGULAR,
                        QEL_SPARSE_DIAGONAL, 99}),
        in.one_of<int>({QEL_SPARSE_LOWER, QEL_SPARSE_UPPER, QEL_SPARSE_FULL}),
        in.one_of<int>({QEL_SPARSE_NON_UNIT, QEL_SPARSE_UNIT})};
    const dense want = op_of(a, rows, cols, op);
    const int out_rows = op == QEL_SPARSE_PLAIN ? rows : cols,
              out_cols = op == QEL_SPARSE_PLAIN ? cols : rows;
    qel_sparse_status status = 0;
    // 7 falls to the default, the BSR conversion, and 8 and 9 both run products.
    switch (in.between(0, 10)) {
      case 0:
        status = qel_sparse_set_mv_hint_i4_avx512_kor(h, op, &descr, int(in.between(1, 1000)));
        break;
      case 1:
        status = qel_sparse_set_symgs_hint_i4_avx512_kor(h, op, &descr, int(in.between(1, 1000)));
        break;
      case 2:
        status = qel_sparse_set_sv_hint_i4_avx512_kor(h, op, &descr, int(in.between(1, 1000)));
        break;
      case 3:
        status = qel_sparse_set_dotmv_hint_i4_avx512_kor(h, op, &descr, int(in.between(1, 1000)));
        break;
      case 4: status = qel_sparse_optimize_i4_avx512_kor(h); break;
      case 5: {
        handle converted = nullptr;
        status = qel_sparse_convert_csr_i4_avx512_kor(h, op, &converted);
        // Kept before the status is looked at, so a handle given along with a failure is destroyed
        // too.
        if (converted) made_handles.push_back(converted);
        if (status != QEL_SPARSE_SUCCESS) break;
        int got_base, got_rows, got_cols, *got_starts, *got_ends, *got_indices;
        double* got_values;
        status = qel_sparse_d_export_csr_i4_avx512_kor(converted, &got_base, &got_rows, &got_cols,
                                                       &got_starts, &got_ends, &got_indices,
                                                       &got_values);
        check(status == QEL_SPARSE_SUCCESS, "a converted CSR handle exports as CSR", status);
        // A pattern is compared as ones, whatever values pointer the export gave.
        expect_csr(want, out_rows, out_cols, got_rows, got_cols, got_starts, got_ends, got_indices,
                   pattern ? nullptr : got_values, got_base);
        break;
      }
      case 6: {
        int got_rows, got_cols, *got_starts, *got_indices, borrowed;
        double* got_values;
        status = qel_sparse_d_export_csr_data_i4_avx512_kor(
            h, op, &got_rows, &got_cols, &got_starts, &got_indices, &got_values, &borrowed);
        if (status != QEL_SPARSE_SUCCESS) break;
        // This export has one row pointer and no separate base: a row ends where the next one
        // starts, and the first pointer is the base.
        expect_csr(want, out_rows, out_cols, got_rows, got_cols, got_starts, got_starts + 1,
                   got_indices, pattern ? nullptr : got_values, got_starts[0]);
        // Arrays that are not borrowed are the caller's to free; borrowed ones must be left alone.
        if (!borrowed)
          qel_serv_free(got_starts), qel_serv_free(got_indices), qel_serv_free(got_values);
        break;
      }
      case 8:
      case 9: status = products(in, h, a, rows, cols, base, pattern); break;
      case 10: {  // a stored entry changed, after optimize or not; a missing one is refused
        // Both ranges run from -1 to one past the last index, so places outside the matrix are
        // asked for as well.
        const int i = int(in.between(-1, rows)), j = int(in.between(-1, cols));
        const double v = double(in.between(-4, 4));
        status = qel_sparse_d_set_value_i4_avx512_kor(h, i + base, j + base, v);
        bool stored = false;
        // The bounds on i are tested before starts[i] is read, so a row outside the matrix counts
        // as storing nothing. A place inside the matrix may have no entry either, hence the scan.
        for (int p = 0; i >= 0 && i < rows && p < starts[i + 1] - starts[i]; ++p)
          stored = stored || indices[starts[i] - base + p] - base == j;
        // Judged on the indices as passed: i = -1 is passed as -1 in base 0 but as 0 in base 1. So
        // in base 1 a pattern answers 6 there, not 3.
        const bool negative = i + base < 0 || j + base < 0;
        const qel_sparse_status want = negative ? 3 : pattern ? 6 : stored ? 0 : 3;
        check(status == want, "set_value answers as its checks say", status);
        if (status == 0) a[i * cols + j] = v;
        break;
      }
      default: {
        const int block = int(in.between(1, 3));
        const int layout = in.one_of<int>({QEL_SPARSE_ROW_MAJOR, QEL_SPARSE_COLUMN_MAJOR, 7});
        handle converted = nullptr;
        status = qel_sparse_convert_bsr_i4_avx512_kor(h, block, layout, op, &converted);
        if (converted) made_handles.push_back(converted);
        if (status != QEL_SPARSE_SUCCESS) break;
        check(out_rows % block == 0 && out_cols % block == 0, "a BSR block divides both sizes",
              block);
        int got_base, got_layout, got_rows, got_cols, got_block, *got_starts, *got_ends,
            *got_indices;
        double* got_values;
        status = qel_sparse_d_export_bsr_i4_avx512_kor(converted, &got_base, &got_layout, &got_rows,
                                                       &got_cols, &got_block, &got_starts,
                                                       &got_ends, &got_indices, &got_values);
        check(status == QEL_SPARSE_SUCCESS, "a converted BSR handle exports as BSR", status);
        check(got_block == block && got_rows * block == out_rows && got_cols * block == out_cols,
              "a BSR export gives its blocks", got_block);
        check((got_base == 0) == (got_layout == QEL_SPARSE_ROW_MAJOR),
              "a BSR export gives a base and layout that create accepts", got_layout);
        dense got(want.size());
        for (int r = 0; r < got_rows; ++r)
          for (int p = got_starts[r] - got_base; p < got_ends[r] - got_base; ++p) {
            const int c = got_indices[p] - got_base;
            check(c >= 0 && c < got_cols, "an exported block column lies inside the matrix", c);
            for (int i = 0; i < block; ++i)
              for (int j = 0; j < block; ++j) {
                // In a block of 2, row 1 and column 0 is slot 2 by rows and slot 1 by columns.
                const int at = p * block * block +
                               (got_layout == QEL_SPARSE_ROW_MAJOR ? i * block + j : j * block + i);
                got[(r * block + i) * out_cols + c * block + j] +=
                    pattern && !got_values ? 1 : got_values[at];
              }
          }
        check(got == want, "a BSR export holds the entries of op(A)");
        break;
      }
    }
    check(answered(status), "a handle call answers a status", status);
  }
  for (const handle m : made_handles)
    check(qel_sparse_destroy_i4_avx512_kor(m) == QEL_SPARSE_SUCCESS, "destroy succeeds");
}

}  // namespace
}  // namespace qel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qel::fuzz;
  return each_input(data, size, "destroyed handles leave no block", [](input& in) {
    run(in);
    // The handle test reads the input first. Up to four block calls then use the bytes it left,
    // and none runs when it left none.
    for (int calls = 0; calls < 4 && !in.empty(); ++calls) {
      if (in.bits(1) < 64)
        block_solve(in);
      else
        block_products(in);
    }
  });
}

// Sparse handles over CSR arrays drawn from the input, some with no values, with sizes, bases and
// layouts now and then absurd; then hints, optimize, conversions and exports in any order. Every
// call answers with a status, and what an export hands back is the dense matrix (or its op) that
// the arrays describe.
#include <algorithm>
#include <vector>

#include "core/control.h"
#include "qel/core/services.h"
#include "qel/sparse.h"
#include "tests/fuzz/input.h"

namespace qel::fuzz {
namespace {

using handle = qel_sparse_matrix_handle_i4*;
using dense = std::vector<double>;  // Row-major, rows x cols.

bool answered(qel_sparse_status s) {
  return among<qel_sparse_status>(
      s, {QEL_SPARSE_SUCCESS, QEL_SPARSE_NULL_POINTER, QEL_SPARSE_NO_MEMORY,
          QEL_SPARSE_INVALID_VALUE, QEL_SPARSE_NOT_SUPPORTED});
}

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
  check(got_rows == rows && got_cols == cols, "an export gives the sizes of op(A)", got_rows);
  dense got(want.size());
  for (int i = 0; i < rows; ++i)
    for (int p = starts[i] - base; p < ends[i] - base; ++p) {
      const int j = indices[p] - base;
      check(j >= 0 && j < cols, "an exported column lies inside the matrix", j);
      got[i * cols + j] += values ? values[p] : 1;
    }
  check(got == want, "an export holds the entries of op(A)");
}

void run(input& in) {
  const int rows = int(in.between(1, 7)), cols = int(in.between(1, 7));
  int base = int(in.between(0, 1));
  const bool pattern = in.flag();
  std::vector<int> starts{base}, indices;
  std::vector<double> values;
  dense a(rows * cols);
  for (int i = 0; i < rows; ++i) {
    std::vector<int> row(cols);
    for (int j = 0; j < cols; ++j) row[j] = j;
    const int count = int(in.between(0, cols));
    for (int k = 0; k < count; ++k) std::swap(row[k], row[k + in.between(0, cols - 1 - k)]);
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
  if (made != QEL_SPARSE_SUCCESS || !own) {
    if (h) qel_sparse_destroy_i4_avx512_kor(h);
    return;
  }
  std::vector<handle> made_handles{h};
  const int steps = int(in.between(1, 6));
  for (int s = 0; s < steps; ++s) {
    const int op =
        in.one_of<int>({QEL_SPARSE_PLAIN, QEL_SPARSE_TRANSPOSE, QEL_SPARSE_CONJUGATE_TRANSPOSE});
    const qel_sparse_structure_descr descr{
        in.one_of<int>({QEL_SPARSE_GENERAL, QEL_SPARSE_SYMMETRIC, QEL_SPARSE_TRIANGULAR,
                        QEL_SPARSE_DIAGONAL, 99}),
        in.one_of<int>({QEL_SPARSE_LOWER, QEL_SPARSE_UPPER, QEL_SPARSE_FULL}),
        in.one_of<int>({QEL_SPARSE_NON_UNIT, QEL_SPARSE_UNIT})};
    const dense want = op_of(a, rows, cols, op);
    const int out_rows = op == QEL_SPARSE_PLAIN ? rows : cols,
              out_cols = op == QEL_SPARSE_PLAIN ? cols : rows;
    qel_sparse_status status = 0;
    switch (in.between(0, 7)) {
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
        if (converted) made_handles.push_back(converted);
        if (status != QEL_SPARSE_SUCCESS) break;
        int got_base, got_rows, got_cols, *got_starts, *got_ends, *got_indices;
        double* got_values;
        status = qel_sparse_d_export_csr_i4_avx512_kor(converted, &got_base, &got_rows, &got_cols,
                                                       &got_starts, &got_ends, &got_indices,
                                                       &got_values);
        check(status == QEL_SPARSE_SUCCESS, "a converted CSR handle exports as CSR", status);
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
        expect_csr(want, out_rows, out_cols, got_rows, got_cols, got_starts, got_starts + 1,
                   got_indices, pattern ? nullptr : got_values, got_starts[0]);
        if (!borrowed)
          qel_serv_free(got_starts), qel_serv_free(got_indices), qel_serv_free(got_values);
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
  qel::fuzz::input in(data, size);
  const std::int64_t live = qel::core::live_blocks();
  qel::fuzz::run(in);
  qel::fuzz::check(qel::core::live_blocks() == live, "destroyed handles leave no block",
                   qel::core::live_blocks() - live);
  return 0;
}

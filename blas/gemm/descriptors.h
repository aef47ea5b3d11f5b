// Building and reading the operation descriptor and the matrix views.
#pragma once

#include <string_view>

#include "blas/kernels/problem.h"
#include "qel/blas/gemm_records.h"

namespace qel::blas {

/// The caller's option letters; those that the operation does not have stay null.
struct level3_options {
  const char *side = nullptr, *uplo = nullptr, *diag = nullptr;
  const char *transa = nullptr, *transb = nullptr;
};

/// The letter's place among `letters`, -1 for any other, and the place after the last for none.
constexpr std::int32_t option_code(const char* option, std::string_view letters) {
  if (!option) return std::int32_t(letters.size());
  for (std::size_t i = 0; i < letters.size(); ++i)
    if (is_letter(*option, letters[i])) return std::int32_t(i);
  return -1;
}

inline constexpr std::int32_t side_code_left = 0, uplo_code_upper = 0;

/// A letter that says what is done to a factor, as it is read once. Each value is its code in the
/// operation descriptor.
enum class trans_letter : std::int32_t { n, t, c, other = -1 };

constexpr trans_letter read_trans(char letter) { return trans_letter(option_code(&letter, "NTC")); }

/// The letter that a descriptor's code stands for. A code of no letter counts as an unknown one.
constexpr trans_letter letter_of_code(std::int32_t code) {
  return code >= 0 && code <= 2 ? trans_letter(code) : trans_letter::other;
}

/// What a road makes of each letter. The roads differ only for a letter that is none of N, T, C.
struct trans_reading {
  operation n, t, c, other;

  constexpr operation operator()(trans_letter letter) const {
    switch (letter) {
      case trans_letter::n: return n;
      case trans_letter::t: return t;
      case trans_letter::c: return c;
      default: return other;
    }
  }
};

/// The reading of the entries and of the direct routines: an unknown letter is taken as C.
inline constexpr trans_reading usual_reading{operation::plain, operation::transpose,
                                             operation::conjugate_transpose,
                                             operation::conjugate_transpose};

/// The tiny complex products: an unknown letter is taken as T.
inline constexpr trans_reading tiny_reading{operation::plain, operation::transpose,
                                            operation::conjugate_transpose, operation::transpose};

/// The real self-packing products: C only transposes, and an unknown letter is taken as N.
inline constexpr trans_reading selfpack_reading{operation::plain, operation::transpose,
                                                operation::transpose, operation::plain};

template <class T>
gemm_op_desc<T> describe_operation(gemm_op_type type, level3_options options, T alpha, T beta) {
  const auto [side, uplo, diag, transa, transb] = options;
  return {side,
          uplo,
          diag,
          transa,
          transb,
          alpha,
          beta,
          option_code(side, "LR"),
          option_code(uplo, "UL"),
          option_code(diag, "UN"),
          option_code(transa, "NTC"),
          option_code(transb, "NTC"),
          type};
}

inline void* matrix_elem_addr_n(index i, index j, const gemm_matrix_desc* view) {
  return static_cast<char*>(view->base) + (i + j * view->ld) * view->elem_size;
}

inline void* matrix_elem_addr_t(index i, index j, const gemm_matrix_desc* view) {
  return matrix_elem_addr_n(j, i, view);
}

/// Depth step i of the micro-panel that starts at index j.
inline void* packed_panel_elem_addr(index i, index j, const gemm_matrix_desc* view) {
  const index elements = i * view->panel_width + j * round_up(view->rows, view->ku);
  return static_cast<char*>(view->base) + elements * view->elem_size;
}

/// A rows x cols matrix as it is stored.
template <class T>
gemm_matrix_desc describe_matrix(const T* data, index rows, index cols, index ld,
                                 std::uint32_t flags = 0) {
  return {const_cast<T*>(data), rows, cols, ld, 0, 0, rows, sizeof(T), flags, matrix_elem_addr_n};
}

/// op(X), which is rows x cols. An unknown letter transposes the addresses, but sets no flag; it
/// is packed as those addresses read it (`stored_as`).
template <class T>
gemm_matrix_desc describe_operand(trans_letter trans, const T* data, index rows, index cols,
                                  index ld) {
  const std::int32_t code = std::int32_t(trans);
  gemm_matrix_desc view =
      describe_matrix(data, rows, cols, ld, code < 0 ? 0 : gemm_flag_plain << code);
  if (view.flags != gemm_flag_plain) view.elem_addr = matrix_elem_addr_t;
  return view;
}

template <class T>
gemm_matrix_desc describe_operand(char trans, const T* data, index rows, index cols, index ld) {
  return describe_operand(read_trans(trans), data, rows, cols, ld);
}

/// How a view is stored, by its storage flag. A view without one, as an unknown letter gives, is
/// stored as its address function reads it: transposed, and not conjugated, under
/// `matrix_elem_addr_t`, so that a packer walks the same elements as its blocks' addresses.
inline operation stored_as(const gemm_matrix_desc& view) {
  if (view.flags & gemm_flag_transposed) return operation::transpose;
  if (view.flags & gemm_flag_conjugated) return operation::conjugate_transpose;
  const bool no_storage_flag = !(view.flags & gemm_flag_plain);
  return no_storage_flag && view.elem_addr == matrix_elem_addr_t ? operation::transpose
                                                                 : operation::plain;
}

inline gemm_matrix_desc block_of(gemm_matrix_desc view, range rows, range cols) {
  view.base = view.elem_addr(rows.begin, cols.begin, &view);
  view.rows = rows.size();
  view.cols = cols.size();
  return view;
}

/// The micro-panels for the indices `part`, in a pack buffer that holds `depth` steps of each.
inline gemm_matrix_desc panels_of(gemm_matrix_desc buffer, index depth, range part) {
  buffer.rows = depth;
  return block_of(buffer, {0, depth}, part);
}

// From the untyped arguments of the slots to those of the kernels.

template <class T>
T scalar_at(const void* address) {
  return *static_cast<const T*>(address);
}

template <class T>
matrix_view<T> matrix_of(const gemm_matrix_desc& view) {
  return {static_cast<T*>(view.base), view.ld};
}

template <class T>
gemm_operand<T> operand_of(const gemm_matrix_desc& view, operation op) {
  return {static_cast<const T*>(view.base), view.ld, op};
}

/// The product that the descriptor and the views describe, with the letters' codes as `reading`
/// takes them.
template <class T>
gemm_problem<T> problem_of(const gemm_op_desc<T>& op, const gemm_matrix_desc& a,
                           const gemm_matrix_desc& b, const gemm_matrix_desc& c,
                           trans_reading reading) {
  return {c.rows,
          c.cols,
          a.cols,
          op.alpha,
          operand_of<T>(a, reading(letter_of_code(op.transa))),
          operand_of<T>(b, reading(letter_of_code(op.transb))),
          op.beta,
          matrix_of<T>(c)};
}

}  // namespace qel::blas

/*
 * Runs a slice of block rows of a BSR matrix-vector product, each exported body binding a block
 * layout and passing its arguments to a kernel template. General products choose between the
 * fixed-size double kernels and the general one, while triangular and block-triangular products
 * first turn the descriptor into a selection of blocks. The symmetric and transposed bodies ignore
 * beta and pass on only alpha, x and y; gather_partials is the call that takes partial vectors
 * together with y and beta. Where a body checks the matrix type, a mismatch returns with y
 * untouched, not even scaled by beta.
 */
#include "qel/sparse/bsr_mv.h"

#include <optional>

#include "sparse/bsr_mv/fixed.h"
#include "sparse/bsr_mv/gather.h"
#include "sparse/bsr_mv/general.h"
#include "sparse/bsr_mv/symmetric.h"
#include "sparse/bsr_mv/transposed.h"

using namespace qel;
using namespace qel::sparse;

namespace {

// One slice of y := alpha A x + beta y. The parameters follow the exported order, beta before
// alpha, while the kernels take alpha first; both are of type T, so a swapped pair would still
// compile.
template <layout Order, class T, class I>
void general_product(I first, I end, I block_size, I base, T beta, T alpha, T* y, const T* x,
                     const T* values, const I* pointers, const I* columns) {
  const auto a = bsr_from_pointers<Order>(block_size, base, values, pointers, columns);
  // This has to be decided at compile time: fixed_size_rows accepts only a double view with blocks
  // by rows, so the call would not compile for the other instantiations.
  if constexpr (Order == layout::row_major && std::is_same_v<T, double>) {
    // The fixed kernels have no alpha parameter, so the test is for exactly 1. Block size 8 with
    // alpha 1 goes there; size 9, or size 8 with alpha 2, falls through to the general product.
    // Since the fixed sizes add in an association of their own, this choice can also change the
    // last bits of y.
    if (alpha == 1.0 && fixed_block_size(block_size))
      return fixed_size_rows(range{first, end}, a, beta, x, y);
  }
  bsr_general_product(range{first, end}, a, alpha, beta, x, y);
}

/// The order of the complex products with alpha in the products over chosen blocks: x leads alpha x
/// everywhere, and c puts a row sum before alpha.
template <class T>
constexpr alpha_leads selected_leads{lead::second, lead::second,
                                     std::is_same_v<T, cfloat> ? lead::second : lead::first};

// The caller settles at run time which blocks count, while the order of the complex factors is
// fixed by T at compile time.
template <layout Order, class T, class I>
void selected_product(I first, I end, I block_size, I base, T beta, T alpha, T* y, const T* x,
                      const T* values, const I* pointers, const I* columns, selection chosen) {
  const auto a = bsr_from_pointers<Order>(block_size, base, values, pointers, columns);
  bsr_selected_product<selected_leads<T>>(range{first, end}, a, chosen, alpha, beta, x, y);
}

/// The blocks that a block-triangular or block-diagonal matrix uses, or nothing for another type.
inline std::optional<selection> whole_blocks(const qel_sparse_structure_descr& descr) {
  // Block-diagonal comes first because its fill mode plays no part; the fill mode is read for
  // block-triangular matrices alone.
  if (descr.matrix_type == QEL_SPARSE_BLOCK_DIAGONAL) return selection::diagonal_blocks;
  // Callers must test for this empty result before dereferencing it, and they then return without
  // writing y.
  if (descr.matrix_type != QEL_SPARSE_BLOCK_TRIANGULAR) return std::nullopt;
  return lower_fill(descr.fill_mode) ? selection::lower_blocks : selection::upper_blocks;
}

// One slice of the transposed product, conjugated too if Form says so. In a transposed product a
// block adds to y at its block column: with block size 2, a block in block row 0 and block column
// 3 contributes to y[6] and y[7]. Slices of different block rows can therefore contribute to the
// same elements of y.
template <layout Order, entry_form Form, class T, class I>
void transposed_product(I first, I end, I block_size, I base, T alpha, T* y, const T* x,
                        const T* values, const I* pointers, const I* columns,
                        const qel_sparse_structure_descr* descr) {
  // An empty slice leaves before the descriptor is dereferenced.
  if (end <= first) return;
  const auto chosen = whole_blocks(*descr);
  if (!chosen) return;
  const auto a = bsr_from_pointers<Order>(block_size, base, values, pointers, columns);
  bsr_transposed_product<Form>(range{first, end}, a, *chosen, alpha, x, y);
}

}  // namespace

// The bodies use the parameter names that the form macros declare, so renaming a parameter there
// breaks them here. This one needs no descriptor and passes even an empty slice on.
#define QEL_BSR_GENERAL_BODY(order)                                                           \
  {                                                                                           \
    general_product<order>(first, end, block_size, base, beta, alpha, y, x, values, pointers, \
                           columns);                                                          \
  }
// The same pairing holds for the exports below: 0 in a name binds blocks stored by rows, 1 blocks
// stored by columns. A new body needs both, and conjugated bodies go through the complex forms.
QEL_SPARSE_FORMS(QEL_SPARSE_BSR0_GENERAL_MV, QEL_BSR_GENERAL_BODY(layout::row_major))
QEL_SPARSE_FORMS(QEL_SPARSE_BSR1_GENERAL_MV, QEL_BSR_GENERAL_BODY(layout::column_major))

QEL_SPARSE_FORMS(QEL_SPARSE_GATHER_SYM_PART, {
  (void)unused;
  gather_partials(count, range{first, end}, partials, y, beta);
})

#define QEL_BSR_SYMMETRIC_BODY(order)                                                     \
  {                                                                                       \
    (void)beta;                                                                           \
    if (end <= first) return;                                                             \
    const auto a = bsr_from_pointers<order>(block_size, base, values, pointers, columns); \
    bsr_symmetric_product(range{first, end}, a, descr->fill_mode, alpha, x, y);           \
  }
QEL_SPARSE_FORMS(QEL_SPARSE_BSR0_SYMMETRIC_MV, QEL_BSR_SYMMETRIC_BODY(layout::row_major))
QEL_SPARSE_FORMS(QEL_SPARSE_BSR1_SYMMETRIC_MV, QEL_BSR_SYMMETRIC_BODY(layout::column_major))

#define QEL_BSR_TRIANGULAR_BODY(order)                                                         \
  {                                                                                            \
    if (end <= first || descr->matrix_type != QEL_SPARSE_TRIANGULAR) return;                   \
    selected_product<order>(                                                                   \
        first, end, block_size, base, beta, alpha, y, x, values, pointers, columns,            \
        lower_fill(descr->fill_mode) ? selection::lower_triangle : selection::upper_triangle); \
  }
QEL_SPARSE_FORMS(QEL_SPARSE_BSR0_TRIANGULAR_MV, QEL_BSR_TRIANGULAR_BODY(layout::row_major))
QEL_SPARSE_FORMS(QEL_SPARSE_BSR1_TRIANGULAR_MV, QEL_BSR_TRIANGULAR_BODY(layout::column_major))

#define QEL_BSR_BLOCK_TRIANGULAR_BODY(order)                                                   \
  {                                                                                            \
    if (end <= first) return;                                                                  \
    const auto chosen = whole_blocks(*descr);                                                  \
    if (!chosen) return;                                                                       \
    selected_product<order>(first, end, block_size, base, beta, alpha, y, x, values, pointers, \
                            columns, *chosen);                                                 \
  }
QEL_SPARSE_FORMS(QEL_SPARSE_BSR0_BLOCK_TRIANGULAR_MV,
                 QEL_BSR_BLOCK_TRIANGULAR_BODY(layout::row_major))
QEL_SPARSE_FORMS(QEL_SPARSE_BSR1_BLOCK_TRIANGULAR_MV,
                 QEL_BSR_BLOCK_TRIANGULAR_BODY(layout::column_major))

#define QEL_BSR_TRANSPOSED_BODY(order, conjugated)                                    \
  {                                                                                   \
    (void)beta;                                                                       \
    transposed_product<order, entry_form{.conjugate = conjugated}>(                   \
        first, end, block_size, base, alpha, y, x, values, pointers, columns, descr); \
  }
QEL_SPARSE_FORMS(QEL_SPARSE_BSR0_TRANSPOSED_MV, QEL_BSR_TRANSPOSED_BODY(layout::row_major, false))
QEL_SPARSE_FORMS(QEL_SPARSE_BSR1_TRANSPOSED_MV,
                 QEL_BSR_TRANSPOSED_BODY(layout::column_major, false))
QEL_SPARSE_BSR_COMPLEX_FORMS(QEL_SPARSE_BSR0_CONJUGATED_MV,
                             QEL_BSR_TRANSPOSED_BODY(layout::row_major, true))
QEL_SPARSE_BSR_COMPLEX_FORMS(QEL_SPARSE_BSR1_CONJUGATED_MV,
                             QEL_BSR_TRANSPOSED_BODY(layout::column_major, true))

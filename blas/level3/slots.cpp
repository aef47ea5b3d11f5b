// Where these operations join the GEMM framework: from its untyped views to the kernels.
#include "blas/kernels/instances.h"
#include "blas/kernels/mscale.h"
#include "blas/level3/direct/direct.h"
#include "blas/level3/drivers.h"
#include "blas/level3/kernel_info.h"
#include "blas/level3/panels.h"
#include "qel/blas/gemm_steps.h"
#include "support/dispatch.h"

namespace qel::blas {
namespace {

// Types outside the Hermitian three count as symmetric, GEMMT among them, so that the diagonal of
// its result is not forced to be real.
constexpr symmetry symmetry_of(std::int32_t type) {
  const bool hermitian = type == gemm_op_hemm || type == gemm_op_herk || type == gemm_op_her2k;
  return hermitian ? symmetry::hermitian : symmetry::symmetric;
}
constexpr bool is_triangular(std::int32_t type) {
  return type == gemm_op_trmm || type == gemm_op_trsm;
}
constexpr bool is_symmetric_product(std::int32_t type) {
  return type == gemm_op_symm || type == gemm_op_hemm;
}

// A packed panel has its depth steps as rows and its lines as columns, on both sides. take_sizes
// must have run first if the panel is about to be packed.
template <class T>
line_panel<T> lines_of(const gemm_matrix_desc& panel, side on, index offset) {
  return {static_cast<T*>(panel.base), on, panel.cols, panel.rows, offset};
}

/// Gives the panel the sizes of the source that is about to be packed into it.
void take_sizes(const gemm_matrix_desc& source, side on, gemm_matrix_desc& panel) {
  // On the left the lines are rows of the source, on the right they are columns. A source of 6 by
  // 200 gives a panel of 200 by 6 on the left, and one of 6 by 200 on the right.
  panel.rows = on == side::left ? source.cols : source.rows;
  panel.cols = on == side::left ? source.rows : source.cols;
}

// The sizes of the result come from C, but the depth comes from the rows of the packed A, which
// are its depth steps.
template <class T>
packed_block<T> block_of(const gemm_matrix_desc& a, const gemm_matrix_desc& b,
                         const gemm_matrix_desc& c) {
  return {c.rows,         c.cols, a.rows, static_cast<T*>(a.base), static_cast<T*>(b.base),
          matrix_of<T>(c)};
}

// TRMM and TRSM.

template <class T, side Side>
void tri_pack_slot(const gemm_matrix_desc* source, gemm_matrix_desc* panel, const void* alpha,
                   const index* offset) {
  take_sizes(*source, Side, *panel);
  // On the right the operand is flipped below, so that tri_pack meets the lines the same way round
  // on both sides.
  const gemm_operand<T> a = operand_of<T>(*source, triangle_operation(*source));
  tri_pack(lines_of<T>(*panel, Side, *offset), shape_of(Side, *source), scalar_at<T>(alpha),
           Side == side::left ? a : flipped(a));
}

// Works on a panel that is already packed. Prepare is a template argument, so that each choice
// becomes a plain function that fits the `diag` slot.
template <class T, side Side, auto Prepare>
void diag_slot(const gemm_matrix_desc* panel, index offset) {
  Prepare(lines_of<T>(*panel, Side, offset));
}

// The two unnamed pointers, in the places of alpha and beta, are not used. Side, shape and
// operation are fixed when the slot is chosen, and only the offset varies from call to call.
template <class T, side Side, line_shape Shape, gemm_op_type Type>
void tri_kernel_slot(const void*, const gemm_matrix_desc* a, const gemm_matrix_desc* b, const void*,
                     const gemm_matrix_desc* c, const index* offset) {
  triangular_block<T> block{block_of<T>(*a, *b, *c), Side, Shape, *offset};
  if (Type == gemm_op_trmm) return trmm_kernel(block);
  // The offset of a solve counts the solved lines, which a tail has at the far end.
  if (Shape == line_shape::tail) block.offset = block.k - block.square().end;
  // With k = 20 and a square that ends at 12, a tail solve gets the offset 8, while a head solve
  // keeps the one it was given.
  trsm_kernel(block);
}

// Only the pack slot on the side of the triangle is replaced; the other factor keeps its general
// packing.
template <class T, side Side>
void choose_triangular_slots(std::int32_t type, const gemm_matrix_desc& a, gemm_kernel_info& info) {
  (Side == side::left ? info.pack_a : info.pack_b) = tri_pack_slot<T, Side>;
  // The unit flag is tested first, so it holds for TRMM and TRSM alike. A TRMM with a stored
  // diagonal leaves `diag` null, as its packed diagonal needs no further step.
  if (a.flags & gemm_flag_unit)
    info.diag = diag_slot<T, Side, diag_unit<T>>;
  else if (type == gemm_op_trsm)
    info.diag = diag_slot<T, Side, diag_recip<T>>;
  // The shape is known only at run time, and dispatch turns it into a constant for the template.
  dispatch<line_shape::head, line_shape::tail>(shape_of(Side, a), [&](auto shape) {
    info.tri_kernel = type == gemm_op_trsm ? tri_kernel_slot<T, Side, shape, gemm_op_trsm>
                                           : tri_kernel_slot<T, Side, shape, gemm_op_trmm>;
  });
  info.driver = triangular_driver<T>;
}

// SYMM and HEMM.

/// On both sides the source starts at the stored place (first depth step, first line), and the
/// offset is the first of these less the second.
template <class T, side Side, symmetry Kind>
void symm_pack_slot(const gemm_matrix_desc* source, gemm_matrix_desc* panel, const void* alpha,
                    const index* offset) {
  take_sizes(*source, Side, *panel);
  // The shift by `ahead` columns leads from the stored place to the diagonal. With depth from 30
  // and lines from 10, the source starts at (30, 10) and `ahead` is 20, so symm_pack gets the
  // address of (30, 30) and a panel offset of -20. A null offset counts as 0.
  const index ahead = offset ? *offset : 0;
  symm_pack<T>(lines_of<T>(*panel, Side, -ahead), stored_triangle(*source), Kind,
               scalar_at<T>(alpha), matrix_of<T>(*source).from(0, ahead));
}

/// The driver for a square factor that names neither triangle.
std::int32_t direct_driver(void* op, gemm_matrix_desc* a, const gemm_matrix_desc* b,
                           const gemm_matrix_desc* c, gemm_buffers*, const gemm_kernel_info* info) {
  // The buffers are ignored, so this driver cannot fail for lack of memory and returns 0 in every
  // case.
  info->direct(op, a, b, c);
  return 0;
}

// The rank-k family.

template <class T, symmetry Result>
void syrk_diag_slot(const gemm_matrix_desc* view, const void* factor, const index* offset) {
  // Scales the stored triangle of a view of C by beta and leaves the other triangle alone.
  // settle_beta calls it before any product is added.
  const matrix_view<T> c = matrix_of<T>(*view);
  const T beta = scalar_at<T>(factor);
  for (index j = 0; j < view->cols; ++j) {
    // The row of the view where the diagonal crosses column j. With an offset of 8, column 10
    // meets it in row 2, while column 3 gives -5, which is outside the view.
    const index i = j - *offset;
    const range rows = stored_rows(stored_triangle(*view), i, view->rows);
    // The imaginary part of a Hermitian diagonal may be unset, and must not reach the real part.
    const bool real = Result == symmetry::hermitian && rows.contains(i) && beta != T{};
    // This must be read before mscale overwrites the element. A diagonal of 3 with an unset
    // imaginary part and a beta of 2 becomes 6, with no imaginary part.
    const T diagonal = real ? from_real<T>(real_part(beta) * real_part(c(i, j))) : T{};
    mscale(rows.size(), 1, beta, c.from(rows.begin, j));
    if (real) c(i, j) = diagonal;
  }
}

// Any beta other than 0 means a plain add, so the driver must have reduced beta to 0 or 1 with
// settle_beta. The unused first argument is alpha, which is already in the packed A.
template <class T, triangle Uplo, symmetry Result>
void syrk_kernel_slot(const void*, const gemm_matrix_desc* a, const gemm_matrix_desc* b,
                      const void* beta, const gemm_matrix_desc* c, const index* offset) {
  syrk_kernel(block_of<T>(*a, *b, *c), Uplo, Result, *offset,
              scalar_at<T>(beta) == T{} ? tile_update::store : tile_update::add);
}

template <class T, symmetry Kind>
void choose_symmetric_slots(const gemm_op_desc<T>& op, gemm_kernel_info& info) {
  // The rank-k family gets its own kernel and drivers, since only a triangle of C may be written.
  // SYMM and HEMM differ from a general product just in how the square factor is packed, and keep
  // the rest.
  if (!is_symmetric_product(op.op_type)) {
    info.syrk_diag = syrk_diag_slot<T, Kind>;
    info.kernel = op.uplo == uplo_code_upper ? syrk_kernel_slot<T, triangle::upper, Kind>
                                             : syrk_kernel_slot<T, triangle::lower, Kind>;
    // The packed mode needs a driver that packs only B, so `info.map` must be set by now.
    info.syrk_driver =
        info.map.mode == gemm_mode_packed_a ? syrk_driver_packed_a<T> : syrk_driver<T>;
  } else if (side_of(op) == side::left) {
    info.pack_a = symm_pack_slot<T, side::left, Kind>;
  } else {
    info.pack_b = symm_pack_slot<T, side::right, Kind>;
  }
}

// Meant for the rank-k family only: whatever is not GEMMT, SYRK or HERK comes out as rank-2k.
constexpr update_kind update_kind_of(std::int32_t type) {
  if (type == gemm_op_gemmt) return update_kind::gemmt;
  return type == gemm_op_syrk || type == gemm_op_herk ? update_kind::rank_k : update_kind::rank_2k;
}

/// Replaces the slots that the operation has of its own. By then `info` has its map, limits and
/// name, and the slots of a general product, with `diag` and `tri_kernel` null.
template <class T>
void choose_slots(const gemm_op_desc<T>& op, const gemm_matrix_desc& a, gemm_kernel_info& info) {
  if (is_triangular(op.op_type)) {
    dispatch<side::left, side::right>(
        side_of(op), [&](auto on) { choose_triangular_slots<T, on>(op.op_type, a, info); });
  } else {
    dispatch<symmetry::symmetric, symmetry::hermitian>(
        symmetry_of(op.op_type), [&](auto kind) { choose_symmetric_slots<T, kind>(op, info); });
  }
  const bool square_factor = is_triangular(op.op_type) || is_symmetric_product(op.op_type);
  // This has to come last, because choose_triangular_slots has just set the driver. The rank-k
  // family is left out, as its triangle is that of C and is named by op.uplo.
  if (square_factor && !(a.flags & (gemm_flag_upper | gemm_flag_lower)))
    info.driver = direct_driver;
}

/// The direct slot: the operation without pack buffers. `c` is null for TRMM and TRSM.
template <class T>
void direct_slot(const void* operation, const gemm_matrix_desc* a_view,
                 const gemm_matrix_desc* b_view, const gemm_matrix_desc* c) {
  const auto& op = *static_cast<const gemm_op_desc<T>*>(operation);
  const gemm_matrix_desc &a = *a_view, &b = *b_view;
  const triangle uplo = op.uplo == uplo_code_upper ? triangle::upper : triangle::lower;
  const symmetry kind = symmetry_of(op.op_type);
  if (is_triangular(op.op_type)) {
    const auto routine = op.op_type == gemm_op_trsm ? trsm_direct<T> : trmm_direct<T>;
    // B is overwritten, so its sizes are those of the result, and `c` must not be touched here.
    routine({side_of(op), uplo, diagonal_of(*op.diag_opt), b.rows, b.cols, op.alpha,
             operand_of<T>(a, triangle_operation(a)), matrix_of<T>(b)});
  } else if (is_symmetric_product(op.op_type)) {
    symm_direct<T>({kind, side_of(op), uplo, c->rows, c->cols, op.alpha, matrix_of<T>(a),
                    matrix_of<T>(b), op.beta, matrix_of<T>(*c)});
  } else {
    // The order is that of C, and the depth is the number of columns of A, as in the syrk drivers.
    update_direct<T>({update_kind_of(op.op_type), kind, uplo, c->rows, a.cols, op.alpha,
                      operand_of<T>(a, stored_as(a)), operand_of<T>(b, stored_as(b)), op.beta,
                      matrix_of<T>(*c)});
  }
}

}  // namespace

template <class T>
void initialize_kernel_info(const gemm_op_desc<T>& op, const gemm_matrix_desc& a,
                            const gemm_matrix_desc& b, const gemm_matrix_desc* c,
                            const gemm_kernel_map& map, gemm_kernel_info& info) {
  // The general slots come first, since choose_slots replaces only some of them and reads the map
  // from `info`. An operation without structure is finished after this step.
  initialize_general_kernel_info(op, a, b, c, map, info);
  if (!is_structured(op)) return;
  info.direct = direct_slot<T>;
  choose_slots(op, a, info);
}

QEL_ALL_INSTANCES(initialize_kernel_info);

}  // namespace qel::blas

using namespace qel;

// Only `c` is passed on as a pointer, because TRMM and TRSM have none. The other arguments are
// dereferenced and must not be null.
#define QEL_INITIALIZE_KERNEL_INFO(p, T)                                               \
  void qel_blas_avx512_kor_##p##gemm_initialize_kernel_info(                           \
      const gemm_op_desc<T>* op, const gemm_matrix_desc* a, const gemm_matrix_desc* b, \
      const gemm_matrix_desc* c, const gemm_kernel_map* map, gemm_kernel_info* info) { \
    blas::initialize_kernel_info(*op, *a, *b, c, *map, *info);                         \
  }

QEL_INITIALIZE_KERNEL_INFO(s, float)
QEL_INITIALIZE_KERNEL_INFO(d, double)
QEL_INITIALIZE_KERNEL_INFO(c, cfloat)
QEL_INITIALIZE_KERNEL_INFO(z, cdouble)

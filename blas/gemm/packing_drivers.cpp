// The drivers that work through pack buffers. They reach every routine through the kernel info.
#include "blas/gemm/block_walk.h"
#include "blas/gemm/drivers.h"
#include "blas/kernels/instances.h"
#include "blas/kernels/packed_product.h"
#include "qel/core/services.h"

namespace qel::blas {
namespace {

constexpr index no_offset = 0;

/// Whether the kernels see a beta of 0, and store, or C is cleared before them.
enum class zero_beta { stored_over, cleared_first };

/// Applies every beta that the kernels cannot, and returns whether a product remains to be formed.
/// If so, the descriptor's beta is now 0 or 1, also for the fallback.
template <class T>
bool settle_beta(gemm_op_desc<T>& op, const gemm_matrix_desc& c, index k,
                 const gemm_kernel_info& info, zero_beta zero) {
  if (c.rows <= 0 || c.cols <= 0) return false;
  const bool has_product = k != 0 && op.alpha != T{};
  const bool kernels_store = op.beta == T{} && zero == zero_beta::stored_over;
  if (op.beta != one<T> && !(has_product && kernels_store)) {
    info.beta_scale(&c, &op.beta);
    if (k != 0 && !kernels_store) op.beta = one<T>;
  }
  return has_product;
}

/// The steps of `walk_blocks`. Alpha goes on A as it is packed.
template <class T>
struct slot_steps {
  const gemm_op_desc<T>& op;
  const gemm_matrix_desc &a, &b, &c;
  const gemm_buffers& buffers;
  const gemm_kernel_info& info;

  gemm_matrix_desc packed_a(range depth, range place) const {
    return panels_of(buffers.a_panel, depth.size(), place);
  }
  gemm_matrix_desc packed_b(range depth, range columns) const {
    return panels_of(buffers.b_panel, depth.size(), {0, columns.size()});
  }

  void pack_a(range rows, range depth, range place) const {
    pack(info.pack_a, block_of(a, rows, depth), packed_a(depth, place), op.alpha,
         depth.begin - rows.begin);
  }
  void pack_b(range depth, range columns) const {
    pack(info.pack_b, block_of(b, depth, columns), packed_b(depth, columns), one<T>,
         depth.begin - columns.begin);
  }
  static void pack(gemm_pack_slot* slot, gemm_matrix_desc source, gemm_matrix_desc panel, T alpha,
                   index diagonal_offset) {
    slot(&source, &panel, &alpha, &diagonal_offset);
  }

  /// The rows of A packed before they are multiplied: as many as the packed tiles take at once.
  index rows_at_once(range columns) const { return packed_rows_at_once<T>(columns.size()); }

  void multiply(range rows, range depth, range columns, range place) const {
    const gemm_matrix_desc left = packed_a(depth, place), right = packed_b(depth, columns);
    const gemm_matrix_desc block = block_of(c, rows, columns);
    info.kernel(&one<T>, &left, &right, depth.begin == 0 ? &op.beta : &one<T>, &block, &no_offset);
  }
};

}  // namespace

template <class T>
std::int32_t blocked_driver(void* operation, gemm_matrix_desc* a, const gemm_matrix_desc* b,
                            const gemm_matrix_desc* c, gemm_buffers* callers,
                            const gemm_kernel_info* info) {
  auto& op = *static_cast<gemm_op_desc<T>*>(operation);
  const bool symmetric = op.op_type == gemm_op_symm || op.op_type == gemm_op_hemm;
  const bool swapped = symmetric && op.side != side_code_left;
  if (symmetric && !swapped) {
    a->flags |= gemm_flag_transposed;
    a->elem_addr = matrix_elem_addr_t;
  }
  const gemm_matrix_desc &left = swapped ? *b : *a, &right = swapped ? *a : *b;
  if (!settle_beta(op, *c, left.cols, *info, zero_beta::stored_over)) return 0;

  gemm_buffers own{};
  if (!callers) initialize_buffers<T>(left, right, info->map, own);
  const scoped_buffers buffers(callers ? *callers : own);
  if (qel_serv_check_ptr_and_warn(buffers.block, gemm_name<T>)) {
    info->direct(&op, a, b, c);
    return 0;
  }
  walk_blocks(c->rows, c->cols, left.cols, {buffers.mc, buffers.nc, buffers.kc}, info->map,
              slot_steps<T>{op, left, right, *c, buffers, *info});
  return 0;
}

template <class T>
std::int32_t packed_a_driver(void* operation, gemm_matrix_desc* a, const gemm_matrix_desc* b,
                             const gemm_matrix_desc* c, gemm_buffers* buffers,
                             const gemm_kernel_info* info) {
  auto& op = *static_cast<gemm_op_desc<T>*>(operation);
  const zero_beta zero = is_complex<T> ? zero_beta::cleared_first : zero_beta::stored_over;
  if (!settle_beta(op, *c, a->cols, *info, zero)) return 0;
  if (qel_serv_check_ptr_and_warn(buffers->block, gemm_name<T>)) {
    info->direct(&op, a, b, c);
    return 0;
  }
  const slot_steps<T> steps{op, *a, *b, *c, *buffers, *info};
  const range rows{0, c->rows}, depth{0, a->cols};
  for_each_span(c->cols, buffers->nc, [&](range columns) {
    buffers->b_panel.rows = depth.size();
    buffers->b_panel.cols = columns.size();
    steps.pack(info->pack_b, block_of(*b, depth, columns), buffers->b_panel, one<T>, no_offset);
    steps.multiply(rows, depth, columns, rows);
  });
  return 0;
}

QEL_ALL_INSTANCES(blocked_driver);
QEL_ALL_INSTANCES(packed_a_driver);

}  // namespace qel::blas

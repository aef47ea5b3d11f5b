// These drivers walk the whole rectangle of C, and leave it to the kernel to keep to the triangle.
#include <optional>

#include "blas/gemm/buffers.h"
#include "blas/kernels/instances.h"
#include "blas/level3/drivers.h"
#include "qel/core/services.h"

namespace qel::blas {
namespace {

/// Applies every beta that the kernels cannot, and returns the one left for them: 0 or 1. Returns
/// none if there is no product to form.
template <class T>
std::optional<T> settle_beta(const gemm_op_desc<T>& op, const gemm_matrix_desc& c, index k,
                             const index* offset, const gemm_kernel_info& info) {
  // An empty C needs neither scaling nor a product.
  if (c.rows <= 0 || c.cols <= 0) return {};
  const bool has_product = k > 0 && op.alpha != T{};
  // A zero beta is left to the kernel, which then stores its sums instead of adding them, so C
  // needs no pass of its own to be cleared.
  if (has_product && op.beta == T{}) return T{};
  // A beta of 0.5 is applied to C here, and the kernels get 1. Without a product this is the whole
  // operation, and a beta of 0 is applied here too.
  if (op.beta != one<T>) info.syrk_diag(&c, &op.beta, offset);
  return has_product ? std::optional(one<T>) : std::nullopt;
}

/// The next block of rows. All are about equal, so that no short one is left at the end.
index balanced_rows(index left, index limit, index unit) {
  // With 1000 rows left, a limit of 400 and a unit of 16, 1000 / 3 = 333 is rounded up to 336.
  // Then follow 336 and 328 rows, instead of 400, 400 and 200.
  return left <= limit ? left : min(left, round_up(left / (left / limit + 1), unit));
}

template <class T>
struct update_steps {
  const gemm_matrix_desc &a, &b, &c;
  index offset;
  const gemm_buffers& buffers;
  const gemm_kernel_info& info;

  // The views are taken by value, so a slot that sets the sizes of its panel does not change the
  // caller's.
  void pack(gemm_pack_slot* slot, gemm_matrix_desc source, gemm_matrix_desc panel, T alpha) const {
    slot(&source, &panel, &alpha, nullptr);
  }

  // B is packed with a factor of one, since alpha goes in with A and must not count twice. Each
  // call overwrites the panel of the last.
  gemm_matrix_desc pack_b(range depth, range columns) const {
    const gemm_matrix_desc panel = panels_of(buffers.b_panel, depth.size(), {0, columns.size()});
    pack(info.pack_b, block_of(b, depth, columns), panel, one<T>);
    return panel;
  }

  // `rows` says where the block is in C, and `place` where its lines are in the packed A.
  void multiply(range rows, range columns, range place, const gemm_matrix_desc& right,
                T beta) const {
    const gemm_matrix_desc left = panels_of(buffers.a_panel, right.rows, place);
    const gemm_matrix_desc block = block_of(c, rows, columns);
    // Rows from 96 and columns from 32 give 64 when the offset is 0: the diagonal enters the block
    // at its column 64.
    const index diagonal = offset + rows.begin - columns.begin;
    info.kernel(&one<T>, &left, &right, &beta, &block, &diagonal);
  }

  /// A is packed along with the first block of columns, a micro-panel at a time.
  void along_b(range rows, range depth, T alpha, T beta) const {
    for_each_span(c.cols, buffers.nc, [&](range columns) {
      const gemm_matrix_desc right = pack_b(depth, columns);
      // By now all the rows have been packed by the first block of columns, and one call can take
      // them together.
      if (columns.begin > 0) return multiply(rows, columns, {0, rows.size()}, right, beta);
      for_each_span(rows, info.map.mr, direction::forward, [&](range part) {
        // If more blocks of columns follow, each micro-panel keeps a place of its own. Otherwise
        // it is used just once, and all share the start of the buffer. For rows from 64, the part
        // 80 .. 95 goes to 16 .. 31 or to 0 .. 15.
        const range place = shifted(part, c.cols > buffers.nc ? -rows.begin : -part.begin);
        pack(info.pack_a, block_of(a, part, depth), panels_of(buffers.a_panel, depth.size(), place),
             alpha);
        multiply(part, columns, place, right, beta);
      });
    });
  }
};

template <class T>
bool lacks_memory(gemm_op_desc<T>& op, T beta, const gemm_buffers& buffers,
                  const gemm_kernel_info& info) {
  if (!qel_serv_check_ptr_and_warn(buffers.block, info.name)) return false;
  // C may already be scaled, so op must carry the beta that is left, or whoever goes on with op
  // would scale C twice.
  op.beta = beta;
  return true;
}

}  // namespace

template <class T>
std::int32_t syrk_driver(void* operation, const gemm_matrix_desc* a, const gemm_matrix_desc* b,
                         const gemm_matrix_desc* c, const index* offset, gemm_buffers* callers,
                         const gemm_kernel_info* info) {
  auto& op = *static_cast<gemm_op_desc<T>*>(operation);
  const std::optional<T> beta = settle_beta(op, *c, a->cols, offset, *info);
  if (!beta) return 0;

  gemm_buffers own{};
  if (!callers) initialize_buffers<T>(*a, *b, info->map, own);
  gemm_buffers& buffers = callers ? *callers : own;
  buffers.get_bufs(&buffers);
  if (lacks_memory(op, *beta, buffers, *info)) return no_pack_buffer;

  const update_steps<T> steps{*a, *b, *c, *offset, buffers, *info};
  for_each_span(a->cols, buffers.kc, [&](range depth) {
    for (range rows{0, 0}; rows.end < c->rows;) {
      rows = {rows.end, rows.end + balanced_rows(c->rows - rows.end, buffers.mc, info->map.mr)};
      // Only the first block of depth may store. With beta 0, a second block that stored as well
      // would wipe out the sums of the first.
      steps.along_b(rows, depth, op.alpha, depth.begin == 0 ? *beta : one<T>);
    }
  });
  buffers.free_bufs(&buffers);
  return 0;
}

// Needs buffers from the caller, with all rows of A packed to their full depth. As the depth is
// not split, each block of C is visited once and beta can be passed on unchanged.
template <class T>
std::int32_t syrk_driver_packed_a(void* operation, const gemm_matrix_desc* a,
                                  const gemm_matrix_desc* b, const gemm_matrix_desc* c,
                                  const index* offset, gemm_buffers* buffers,
                                  const gemm_kernel_info* info) {
  auto& op = *static_cast<gemm_op_desc<T>*>(operation);
  const std::optional<T> beta = settle_beta(op, *c, a->cols, offset, *info);
  if (!beta) return 0;
  if (lacks_memory(op, *beta, *buffers, *info)) return no_pack_buffer;

  const update_steps<T> steps{*a, *b, *c, *offset, *buffers, *info};
  const range rows{0, c->rows};
  for_each_span(c->cols, buffers->nc, [&](range columns) {
    steps.multiply(rows, columns, rows, steps.pack_b({0, a->cols}, columns), *beta);
  });
  return 0;
}

QEL_ALL_INSTANCES(syrk_driver);
QEL_ALL_INSTANCES(syrk_driver_packed_a);

}  // namespace qel::blas

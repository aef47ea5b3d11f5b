// TRSM and TRMM are one walk. Each block of depth reaches the lines of its own square on the
// diagonal, which go to the triangular kernel, and those on one side, which go to the GEMM kernel.
//
// A solve starts with the lines that depend on no other. It packs the triangle negated, so that the
// kernels only add, and its triangular kernel writes the solution into the other panel. A product
// goes the opposite way, so that what it overwrites is never needed again.
#include "blas/gemm/buffers.h"
#include "blas/kernels/instances.h"
#include "blas/level3/drivers.h"
#include "qel/core/services.h"

namespace qel::blas {
namespace {

template <class T>
class triangular_walk {
 public:
  triangular_walk(const gemm_op_desc<T>& op, const gemm_matrix_desc& a, const gemm_matrix_desc& b,
                  const gemm_buffers& buffers, const gemm_kernel_info& info)
      : a_(a),
        b_(b),
        buffers_(buffers),
        info_(info),
        solves_(op.op_type == gemm_op_trsm),
        left_(side_of(op) == side::left),
        head_(shape_of(side_of(op), a) == line_shape::head),
        order_(head_ == solves_ ? direction::forward : direction::backward) {}

  void run() const {
    for_each_span({0, a_.rows}, buffers_.kc, order_, [&](range depth) {
      const range lines = head_ ? range{depth.begin, a_.rows} : range{0, depth.end};
      left_ ? walk_left(depth, lines) : walk_right(depth, lines);
    });
  }

 private:
  void walk_left(range depth, range lines) const {
    const bool a_is_reused = b_.cols > buffers_.nc;
    bool kernel_fills_b = solves_;
    for_each_span(lines, buffers_.mc, order_, [&](range rows) {
      for_each_span(b_.cols, buffers_.nc, [&](range columns) {
        if (!kernel_fills_b) pack_general(depth, columns);
        if (columns.begin > 0) return apply(depth, rows, 0, columns);
        // Each micro-panel is used as soon as it is packed, while it is in the cache.
        for_each_span(rows, info_.map.mr, order_, [&](range part) {
          const index place = a_is_reused ? part.begin - rows.begin : 0;
          pack_triangle(depth, part, place);
          apply(depth, part, place, columns);
        });
      });
      kernel_fills_b = false;
    });
  }

  void walk_right(range depth, range lines) const {
    for_each_span(b_.rows, buffers_.mc, [&](range rows) {
      if (!solves_) pack_general(depth, rows);
      for_each_span(lines, buffers_.nc, order_, [&](range columns) {
        pack_triangle(depth, columns, 0);
        apply(depth, columns, 0, rows);
      });
    });
  }

  /// Of B, these rows on the left side and these columns on the right.
  gemm_matrix_desc b_block(range lines, range across) const {
    return left_ ? block_of(b_, lines, across) : block_of(b_, across, lines);
  }
  gemm_matrix_desc triangle_panel(range depth, index place, index count) const {
    return panels_of(left_ ? buffers_.a_panel : buffers_.b_panel, depth.size(),
                     {place, place + count});
  }
  gemm_matrix_desc general_panel(range depth, range across) const {
    return panels_of(left_ ? buffers_.b_panel : buffers_.a_panel, depth.size(), {0, across.size()});
  }

  void pack_general(range depth, range across) const {
    const gemm_matrix_desc source = b_block(depth, across);
    gemm_matrix_desc panel = general_panel(depth, across);
    (left_ ? info_.pack_b : info_.pack_a)(&source, &panel, &one<T>, nullptr);
  }

  void pack_triangle(range depth, range lines, index place) const {
    const gemm_matrix_desc source = left_ ? block_of(a_, lines, depth) : block_of(a_, depth, lines);
    gemm_matrix_desc panel = triangle_panel(depth, place, lines.size());
    const T factor = from_real<T>(solves_ ? -1 : 1);
    const index offset = lines.begin - depth.begin;
    (left_ ? info_.pack_a : info_.pack_b)(&source, &panel, &factor, &offset);
    if (info_.diag) info_.diag(&panel, offset);
  }

  /// Applies `lines`, which are packed at `place`, to the part `across` of B.
  void apply(range depth, range lines, index place, range across) const {
    const auto call = [&](gemm_kernel_slot* kernel, range part, index offset) {
      if (part.empty()) return;
      const gemm_matrix_desc triangle =
          triangle_panel(depth, place + part.begin - lines.begin, part.size());
      const gemm_matrix_desc general = general_panel(depth, across), block = b_block(part, across);
      kernel(&one<T>, left_ ? &triangle : &general, left_ ? &general : &triangle, &one<T>, &block,
             &offset);
    };
    const range square = clipped(depth, lines);
    // A solve is told how many lines of the block are solved already.
    call(info_.tri_kernel, square,
         solves_ && !head_ ? depth.end - square.end : square.begin - depth.begin);
    call(info_.kernel, head_ ? range{square.end, lines.end} : range{lines.begin, square.begin}, 0);
  }

  const gemm_matrix_desc &a_, &b_;
  const gemm_buffers& buffers_;
  const gemm_kernel_info& info_;
  const bool solves_, left_, head_;
  const direction order_;
};

/// The blocking of a general product, with a depth of whole micro-panels of the triangle.
template <class T>
gemm_buffers triangular_buffers(const gemm_op_desc<T>& op, const gemm_matrix_desc& a,
                                const gemm_matrix_desc& b, gemm_kernel_map map) {
  constexpr index small_order = 48;
  const bool left = side_of(op) == side::left, solves = op.op_type == gemm_op_trsm;
  map.mode = gemm_mode_blocked;
  if (solves) map.buffer_source = 0;

  gemm_buffers buffers{};
  initialize_buffers<T>(left ? a : b, left ? b : a, map, buffers);
  block_sizes sizes{buffers.mc, buffers.nc, buffers.kc};
  if (!solves && left && b.cols < block_limits<T>.nc) sizes.kc = b.cols;
  sizes.kc = round_up(sizes.kc, left ? map.mr : map.nr);
  if (solves && a.rows < small_order) sizes.nc = round_up(min(b.cols, sizes.kc), map.nr);
  describe_buffers<T>(sizes, map, buffers);
  return buffers;
}

/// The reciprocal of such an element may overflow where the quotients do not.
template <class T>
bool has_subnormal_diagonal(const gemm_matrix_desc& a) {
  if (a.flags & gemm_flag_unit) return false;
  const auto subnormal = [](real_t<T> x) { return std::fpclassify(x) == FP_SUBNORMAL; };
  for (index i = 0; i < a.rows; ++i) {
    const T element = matrix_of<T>(a)(i, i);
    if (subnormal(real_part(element)) || subnormal(imag_part(element))) return true;
  }
  return false;
}

}  // namespace

template <class T>
std::int32_t triangular_driver(void* operation, gemm_matrix_desc* a, const gemm_matrix_desc* b,
                               const gemm_matrix_desc*, gemm_buffers* callers,
                               const gemm_kernel_info* info) {
  auto& op = *static_cast<gemm_op_desc<T>*>(operation);
  if (b->rows <= 0 || b->cols <= 0) return 0;
  if (op.op_type == gemm_op_trsm && has_subnormal_diagonal<T>(*a)) {
    info->direct(&op, a, b, nullptr);
    return 0;
  }
  const scoped_buffers buffers(callers ? *callers : triangular_buffers(op, *a, *b, info->map));
  if (qel_serv_check_ptr_and_warn(buffers.block, info->name))
    info->direct(&op, a, b, nullptr);
  else if (settle_alpha(op, *b, *info))
    triangular_walk<T>(op, *a, *b, buffers, *info).run();
  return 0;
}

QEL_ALL_INSTANCES(triangular_driver);

}  // namespace qel::blas

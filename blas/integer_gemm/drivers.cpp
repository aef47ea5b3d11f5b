// The two drivers of the integer road. Both read the call from the descriptors, scale C alone when
// there is no product, and otherwise form C block by block from packed panels:
//
//     blocked driver     its own panels, or a caller's record, walked in the map's loop order
//     packed-A driver    the caller's panel of the whole op(A), against each block of columns of B
//
// Without offsets, with alpha 1 and beta 0 or 1, the tile kernel writes each block into C. In any
// other case it writes into a scratch, and the combination takes the block from there into C.
#include "blas/gemm/block_walk.h"
#include "blas/integer_gemm/combination.h"
#include "blas/integer_gemm/integer_gemm.h"
#include "support/buffer.h"

namespace qel::blas {
namespace {

/// The operands and C of a driver call, as plain values.
struct integer_call {
  index m, n, k;
  float alpha, beta;
  std::int32_t ao, bo, code;
  const std::int32_t* co;
  bool direct;  ///< The tiles write into C.
};

template <class Offset>
Offset offset_value(const gemm_int_matrix_desc& view) {
  return *static_cast<const Offset*>(view.offset);
}

template <class Offset>
integer_call read_call(const gemm_int_op_desc& op, const gemm_int_matrix_desc& a,
                       const gemm_int_matrix_desc& b, const gemm_int_matrix_desc& c) {
  integer_call call{c.view.rows,
                    c.view.cols,
                    a.view.cols,
                    op.alpha,
                    op.beta,
                    offset_value<Offset>(a),
                    offset_value<Offset>(b),
                    op.offsetc,
                    static_cast<const std::int32_t*>(c.offset),
                    false};
  call.direct = call.code == offset_fixed && call.ao == 0 && call.bo == 0 && call.co &&
                call.co[0] == 0 && call.alpha == 1 && (call.beta == 0 || call.beta == 1);
  return call;
}

/// Whether a product remains to be formed. Without one, C := R(beta C) + co here.
bool has_product(const integer_call& call, const gemm_int_op_desc& op,
                 const gemm_int_matrix_desc& c, const gemm_int_kernel_info& info) {
  if (call.m <= 0 || call.n <= 0) return false;
  if (call.k != 0 && call.alpha != 0) return true;
  info.beta_offset(&c, &op.beta, op.offsetc);
  return false;
}

/// The scratch of a block of `rows` x `columns` products, or nothing on the direct path. Its
/// leading dimension is off the powers of two, so that the columns of a tile do not share a set
/// of the cache.
struct scratch {
  index ld = 0;
  work_buffer<std::int32_t> memory;

  scratch() = default;
  scratch(const integer_call& call, index rows, index columns)
      : ld(round_up(rows, 512) + 128),
        memory(call.direct ? work_buffer<std::int32_t>()
                           : work_buffer<std::int32_t>(ld * columns, page)) {}
};

/// The C offsets of the tile at (i, j), for the code.
const std::int32_t* tile_offsets(const integer_call& call, index i, index j, std::int32_t code) {
  if (!call.co) return nullptr;
  if (code == offset_fixed) return call.co;
  if (code == offset_by_column) return call.co + j;
  if (code == offset_by_row) return call.co + i;
  return nullptr;
}

/// One block of C from packed panels: the tiles write into C, or into the scratch, from where the
/// combination takes the block into C. `beta` and `code` are those of its block of depth.
struct block_step {
  const integer_call& call;
  const gemm_int_kernel_info& info;
  matrix_view<std::int32_t> c, products;

  void operator()(gemm_int_matrix_desc a, const gemm_int_matrix_desc& b, range rows, range columns,
                  range depth, const std::int32_t* a_sums, float beta, std::int32_t code) const {
    gemm_int_matrix_desc target{};
    target.view.rows = rows.size(), target.view.cols = columns.size();
    a.view.rows = depth.size();
    const matrix_view<std::int32_t> tile = c.from(rows.begin, columns.begin);
    const float one = 1, zero = 0;
    if (call.direct) {
      target.view.base = tile.data, target.view.ld = tile.ld;
      info.kernel(&one, &a, &b, &beta, &target, nullptr);
      return;
    }
    target.view.base = products.data, target.view.ld = products.ld;
    info.kernel(&one, &a, &b, &zero, &target, nullptr);
    const combination combine{
        depth.size(), call.alpha, beta,   call.ao,
        call.bo,      a_sums,     b.sums, tile_offsets(call, rows.begin, columns.begin, code),
        code};
    combine(rows, columns, products, tile);
  }
};

/// The steps of `walk_blocks` on the integer panels. The first block of depth takes the caller's
/// beta and every later one 1; only the last adds co.
struct integer_steps {
  const integer_call& call;
  const gemm_int_matrix_desc &a, &b;
  const gemm_int_op_desc& op;
  gemm_int_buffers& buffers;
  const gemm_int_kernel_info& info;
  const block_step& step;

  /// Rows `place` of the A panel, whose micro-panels hold `depth` steps each.
  gemm_int_matrix_desc packed_a(range place, range depth) const {
    gemm_int_matrix_desc panel = buffers.a_panel;
    panel.view.base = static_cast<std::int16_t*>(panel.view.base) +
                      place.begin * round_up(depth.size(), packed_depth);
    panel.sums += place.begin;
    return panel;
  }
  static gemm_int_matrix_desc block(const gemm_int_matrix_desc& x, range rows, range cols) {
    gemm_int_matrix_desc part = x;
    part.view = block_of(x.view, rows, cols);
    return part;
  }

  /// B's sums serve A's offset, and A's sums B's.
  void pack_b(range depth, range columns) const {
    const gemm_int_matrix_desc source = block(b, depth, columns);
    info.pack_b(&source, &buffers.b_panel, nullptr, nullptr, op.ao);
  }
  void pack_a(range rows, range depth, range place) const {
    const gemm_int_matrix_desc source = block(a, rows, depth);
    gemm_int_matrix_desc panel = packed_a(place, depth);
    info.pack_a(&source, &panel, nullptr, nullptr, op.bo);
  }
  void multiply(range rows, range depth, range columns, range place) const {
    const gemm_int_matrix_desc panel = packed_a(place, depth);
    const bool first = depth.begin == 0, last = depth.end == call.k;
    step(panel, buffers.b_panel, rows, columns, depth, panel.sums, first ? call.beta : 1.0f,
         last ? call.code : no_offset);
  }
};

}  // namespace

template <class A, class B>
std::int32_t integer_framework<A, B>::driver(const gemm_int_op_desc* op,
                                             const gemm_int_matrix_desc* a,
                                             const gemm_int_matrix_desc* b,
                                             const gemm_int_matrix_desc* c,
                                             gemm_int_buffers* callers, const void* kernel_info) {
  using traits = integer_traits<A, B>;
  const auto& info = *static_cast<const gemm_int_kernel_info*>(kernel_info);
  const integer_call call = read_call<typename traits::offset>(*op, *a, *b, *c);
  if (!has_product(call, *op, *c, info)) return 0;

  gemm_int_buffers own{};
  if (!callers) initialize_buffers(*a, *b, info.map, own);
  const gemm_int_buffers& record = callers ? *callers : own;
  scratch products;  // Released after the panels: on repeated calls, measured 2% faster.
  scoped_record<gemm_int_buffers> buffers(record, record.get_bufs == get_integer_bufs);
  if (qel_serv_check_ptr(buffers.block, traits::name)) return 1;
  products = scratch(call, buffers.mc, buffers.nc);
  if (!call.direct && qel_serv_check_ptr(products.memory.data(), traits::name)) return 1;

  const block_step step{call,
                        info,
                        {static_cast<std::int32_t*>(c->view.base), c->view.ld},
                        {products.memory.data(), products.ld}};
  walk_blocks(call.m, call.n, call.k, {buffers.mc, buffers.nc, buffers.kc}, info.map,
              integer_steps{call, *a, *b, *op, buffers, info, step});
  return 0;
}

template <class A, class B>
std::int32_t integer_framework<A, B>::packed_a_driver(
    const gemm_int_op_desc* op, const gemm_int_matrix_desc* a, const gemm_int_matrix_desc* b,
    const gemm_int_matrix_desc* c, gemm_int_buffers* buffers, const void* kernel_info) {
  using traits = integer_traits<A, B>;
  const auto& info = *static_cast<const gemm_int_kernel_info*>(kernel_info);
  const integer_call call = read_call<typename traits::offset>(*op, *a, *b, *c);
  if (!has_product(call, *op, *c, info)) return 0;

  if (!buffers || qel_serv_check_ptr(buffers->block, traits::name)) return 1;
  const scratch products(call, call.m, buffers->nc);
  if (!call.direct && qel_serv_check_ptr(products.memory.data(), traits::name)) return 1;

  // One block of depth: the caller's beta, and co.
  const block_step step{call,
                        info,
                        {static_cast<std::int32_t*>(c->view.base), c->view.ld},
                        {products.memory.data(), products.ld}};
  for_each_span(call.n, buffers->nc, [&](range columns) {
    gemm_int_matrix_desc source = *b;
    source.view = block_of(b->view, {0, call.k}, columns);
    info.pack_b(&source, &buffers->b_panel, nullptr, nullptr, op->ao);
    step(buffers->a_panel, buffers->b_panel, {0, call.m}, columns, {0, call.k},
         buffers->a_panel.sums, call.beta, call.code);
  });
  return 0;
}

#define QEL_INTEGER_DRIVERS(...)                              \
  template decltype(__VA_ARGS__::driver) __VA_ARGS__::driver; \
  template decltype(__VA_ARGS__::packed_a_driver) __VA_ARGS__::packed_a_driver
QEL_INTEGER_DRIVERS(integer_framework<std::int16_t, std::int16_t>);
QEL_INTEGER_DRIVERS(integer_framework<std::int8_t, std::uint8_t>);
#undef QEL_INTEGER_DRIVERS

}  // namespace qel::blas

// The kernel map, kernel info, buffers and drivers of the integer road.
#include "blas/gemm/block_walk.h"
#include "blas/gemm/descriptors.h"
#include "blas/gemm/kernel_map.h"
#include "blas/integer_gemm/combination.h"
#include "blas/integer_gemm/integer_gemm.h"
#include "qel/core/services.h"
#include "support/buffer.h"

namespace qel::blas {

namespace {

template <class Offset>
Offset offset_value(const gemm_int_matrix_desc& view) {
  return *static_cast<const Offset*>(view.offset);
}

template <class A, class B>
struct form {
  using traits = integer_traits<A, B>;
  using offset = typename traits::offset;

  template <bool Transposed>
  static void pack_a(const gemm_int_matrix_desc* source, gemm_int_matrix_desc* panel, const void*,
                     const void*, const void* other_offset) {
    const index m = source->view.rows, k = source->view.cols;
    panel->view.rows = k, panel->view.cols = m;
    const bool sums = *static_cast<const offset*>(other_offset) != 0;
    pack_a_panel<A>(m, k, static_cast<const A*>(source->view.base), source->view.ld, Transposed,
                    static_cast<std::int16_t*>(panel->view.base), sums ? panel->sums : nullptr);
  }

  template <bool Transposed>
  static void pack_b(const gemm_int_matrix_desc* source, gemm_int_matrix_desc* panel, const void*,
                     const void*, const void* other_offset) {
    const index k = source->view.rows, n = source->view.cols;
    panel->view.rows = k, panel->view.cols = n;
    const bool sums = *static_cast<const offset*>(other_offset) != 0;
    pack_b_panel<B>(k, n, static_cast<const B*>(source->view.base), source->view.ld, Transposed,
                    static_cast<std::int16_t*>(panel->view.base), sums ? panel->sums : nullptr);
  }

  static void kernel(const float*, const gemm_int_matrix_desc* a, const gemm_int_matrix_desc* b,
                     const float* beta, const gemm_int_matrix_desc* c, const void*) {
    integer_tile_kernel(c->view.rows, c->view.cols, (a->view.rows + 1) / 2,
                        static_cast<const std::int16_t*>(a->view.base),
                        static_cast<const std::int16_t*>(b->view.base),
                        static_cast<std::int32_t*>(c->view.base), c->view.ld, *beta == 0);
  }

  static std::int32_t fill(gemm_kernel_map* map, const gemm_matrix_desc*, const gemm_matrix_desc*,
                           const gemm_matrix_desc*) {
    const map_shape shape = map->mode == gemm_mode_selfpack ? map_shape{traits::selfpack_mr, 8, 1}
                                                            : map_shape{16, 28, 8};
    return fill_map(*map, shape, 16);
  }

  static gemm_int_matrix_desc panel(index extent, index width, index kc, index es) {
    const index depth = round_up(kc, packed_depth);
    return {{nullptr, kc, extent, width * depth, packed_depth, width, depth, es, gemm_flag_packed,
             packed_panel_elem_addr},
            nullptr,
            nullptr,
            nullptr};
  }

  static std::int32_t get_bufs(gemm_int_buffers* buffers);
  static void free_bufs(gemm_int_buffers* buffers) {
    qel_serv_deallocate(std::exchange(buffers->block, nullptr));
  }

  static std::int32_t driver(const gemm_int_op_desc* op, const gemm_int_matrix_desc* a,
                             const gemm_int_matrix_desc* b, const gemm_int_matrix_desc* c,
                             gemm_int_buffers* callers, const void* kernel_info);
  static std::int32_t driver_packed_a(const gemm_int_op_desc* op, const gemm_int_matrix_desc* a,
                                      const gemm_int_matrix_desc* b, const gemm_int_matrix_desc* c,
                                      gemm_int_buffers* buffers, const void* info);
};

template <class A, class B>
std::int32_t form<A, B>::get_bufs(gemm_int_buffers* buffers) {
  constexpr index es = 2;
  const index mc = buffers->mc, nc = buffers->nc, kc = round_up(buffers->kc, packed_depth);
  const index a_bytes = mc * kc * es, b_bytes = nc * kc * es;
  const auto request = [&](index bytes) {
    buffers->block = qel_serv_allocate(std::size_t(bytes), 128);
    return buffers->block != nullptr;
  };
  const auto at = [](char* p) { return reinterpret_cast<std::int32_t*>(p); };
  gemm_int_matrix_desc &pa = buffers->a_panel, &pb = buffers->b_panel;
  switch (buffers->buf_mode) {
    case gemm_buffer_both:
      if (request(a_bytes + b_bytes + (mc + nc) * 4 + 4'219'136)) {
        char* p = next_boundary(buffers->block, huge_page);
        pb.view.base = p + panel_offset;
        char* q = next_boundary(p + b_bytes + panel_offset, page);
        pa.view.base = q + panel_offset;
        char* a_sums = next_boundary(q + a_bytes + panel_offset, page);
        pa.sums = at(a_sums);
        pb.sums = at(next_boundary(a_sums + 4 * mc, page));
      }
      return 0;
    case gemm_buffer_a:
      if (request(a_bytes + 4 * mc + 4'202'624)) {
        char* p = next_boundary(buffers->block, huge_page);
        pa.view.base = p + panel_offset;
        pa.sums = at(next_boundary(p + a_bytes + panel_offset, page));
      }
      return 0;
    case gemm_buffer_b:
      if (request(b_bytes + 4 * nc + 16'512)) {
        char* p = next_boundary(buffers->block, page);
        pb.view.base = p + panel_offset;
        pb.sums = at(next_boundary(p + b_bytes + panel_offset, page));
      }
      return 0;
    case gemm_buffer_b_copies: {
      const index count = buffers->copies;
      if (request((b_bytes + 4 * nc + 16'512) * count + 4'194'304)) {
        char* p = next_boundary(buffers->block, huge_page);
        pb.view.base = p;
        pb.sums = at(next_boundary(p + (kc * nc + 128) * count * es, page));
      }
      return 0;
    }
    default: return 1;
  }
}

/// The operands and C of a driver call, as plain values.
struct integer_call {
  index m, n, k;
  float alpha, beta;
  std::int32_t ao, bo, code;
  const std::int32_t* co;
  bool direct;
};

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

/// The C offsets of the tile at (i, j), for the code.
const std::int32_t* tile_offsets(const integer_call& call, index i, index j, std::int32_t code) {
  if (!call.co) return nullptr;
  if (code == offset_fixed) return call.co;
  if (code == offset_by_column) return call.co + j;
  if (code == offset_by_row) return call.co + i;
  return nullptr;
}

/// Stores a tile's product straight into C, or into the scratch and then combines.
struct tile_step {
  const integer_call& call;
  const gemm_int_kernel_info& info;
  matrix_view<std::int32_t> c, scratch;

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
    target.view.base = scratch.data, target.view.ld = scratch.ld;
    info.kernel(&one, &a, &b, &zero, &target, nullptr);
    const combination combine{
        depth.size(), call.alpha, beta,   call.ao,
        call.bo,      a_sums,     b.sums, tile_offsets(call, rows.begin, columns.begin, code),
        code};
    combine(rows, columns, scratch, tile);
  }
};

template <class A, class B>
std::int32_t form<A, B>::driver(const gemm_int_op_desc* op, const gemm_int_matrix_desc* a,
                                const gemm_int_matrix_desc* b, const gemm_int_matrix_desc* c,
                                gemm_int_buffers* callers, const void* kernel_info) {
  const auto& info = *static_cast<const gemm_int_kernel_info*>(kernel_info);
  const integer_call call = read_call<offset>(*op, *a, *b, *c);
  if (call.m <= 0 || call.n <= 0) return 0;
  if (call.k == 0 || call.alpha == 0) {
    info.beta_offset(c, &op->beta, op->offsetc);
    return 0;
  }
  gemm_int_buffers buffers{};
  if (callers)
    buffers = *callers;
  else
    integer_framework<A, B>::initialize_buffers(*a, *b, info.map, buffers);
  const bool owns = !buffers.block;
  if (owns) buffers.get_bufs(&buffers);
  if (qel_serv_check_ptr(buffers.block, traits::name)) return 1;
  const auto release = [&] {
    if (owns) buffers.free_bufs(&buffers);
  };
  const index ld_scratch = round_up(buffers.mc, 512) + 128;
  work_buffer<std::int32_t> scratch;
  if (!call.direct) {
    scratch = work_buffer<std::int32_t>(ld_scratch * buffers.nc, 4096);
    if (qel_serv_check_ptr(scratch.data(), traits::name)) {
      release();
      return 1;
    }
  }
  const tile_step step{call,
                       info,
                       {static_cast<std::int32_t*>(c->view.base), c->view.ld},
                       {scratch.data(), ld_scratch}};
  const auto& ao = op->ao;
  const auto& bo = op->bo;
  struct steps_type {
    const integer_call& call;
    const gemm_int_matrix_desc &a, &b;
    gemm_int_buffers& buffers;
    const gemm_int_kernel_info& info;
    const tile_step& step;
    const void *ao, *bo;

    /// Rows `place` of the A panel, whose micro-panels hold `depth` steps each.
    gemm_int_matrix_desc panel_at(range place, range depth) const {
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
    void pack_b(range depth, range columns) const {
      const gemm_int_matrix_desc source = block(b, depth, columns);
      info.pack_b(&source, &buffers.b_panel, nullptr, nullptr, ao);
    }
    void pack_a(range rows, range depth, range place) const {
      const gemm_int_matrix_desc source = block(a, rows, depth);
      gemm_int_matrix_desc panel = panel_at(place, depth);
      info.pack_a(&source, &panel, nullptr, nullptr, bo);
    }
    void multiply(range rows, range depth, range columns, range place) const {
      const gemm_int_matrix_desc panel = panel_at(place, depth);
      const bool first = depth.begin == 0, last = depth.end == call.k;
      step(panel, buffers.b_panel, rows, columns, depth, panel.sums, first ? call.beta : 1.0f,
           last ? call.code : no_offset);
    }
  };
  walk_blocks(call.m, call.n, call.k, {buffers.mc, buffers.nc, buffers.kc}, info.map,
              steps_type{call, *a, *b, buffers, info, step, ao, bo});
  release();
  return 0;
}

template <class A, class B>
std::int32_t form<A, B>::driver_packed_a(const gemm_int_op_desc* op, const gemm_int_matrix_desc* a,
                                         const gemm_int_matrix_desc* b,
                                         const gemm_int_matrix_desc* c, gemm_int_buffers* buffers,
                                         const void* kernel_info) {
  const auto& info = *static_cast<const gemm_int_kernel_info*>(kernel_info);
  const integer_call call = read_call<offset>(*op, *a, *b, *c);
  if (call.m <= 0 || call.n <= 0) return 0;
  if (call.k == 0 || call.alpha == 0) {
    info.beta_offset(c, &op->beta, op->offsetc);
    return 0;
  }
  if (!buffers || qel_serv_check_ptr(buffers->block, traits::name)) return 1;
  const index ld_scratch = round_up(call.m, 512) + 128;
  work_buffer<std::int32_t> scratch;
  if (!call.direct) {
    scratch = work_buffer<std::int32_t>(ld_scratch * buffers->nc, 4096);
    if (qel_serv_check_ptr(scratch.data(), traits::name)) return 1;
  }
  const tile_step step{call,
                       info,
                       {static_cast<std::int32_t*>(c->view.base), c->view.ld},
                       {scratch.data(), ld_scratch}};
  for_each_span(call.n, buffers->nc, [&](range columns) {
    gemm_int_matrix_desc source = *b;
    source.view = block_of(b->view, {0, call.k}, columns);
    info.pack_b(&source, &buffers->b_panel, nullptr, nullptr, op->ao);
    step(buffers->a_panel, buffers->b_panel, {0, call.m}, columns, {0, call.k},
         buffers->a_panel.sums, call.beta, call.code);
  });
  return 0;
}

}  // namespace

template <class A, class B>
void integer_framework<A, B>::map_init(gemm_kernel_map& map) {
  map.word0 = map.mode = map.loop_order = map.buffer_source = map.alt_packer = 0;
  map.mr = 16, map.nr = 28, map.ku = 8;
  map.fill = form<A, B>::fill;
}

template <class A, class B>
void integer_framework<A, B>::initialize_kernel_info(
    const gemm_int_op_desc& op, const gemm_int_matrix_desc& a, const gemm_int_matrix_desc& b,
    const gemm_int_matrix_desc* c, const gemm_kernel_map& map, gemm_int_kernel_info& info) {
  using F = form<A, B>;
  info.map = map;
  info.map.fill(&info.map, &a.view, &b.view, c ? &c->view : nullptr);
  info.min_m = 12, info.min_n = 28, info.min_k = 4;
  if (op.op_type == gemm_op_integer) info.name = integer_traits<A, B>::name;
  const bool a_transposed = a.view.flags & gemm_flag_transposed;
  const bool b_transposed = b.view.flags & gemm_flag_transposed;
  info.pack_a = a_transposed ? F::template pack_a<true> : F::template pack_a<false>;
  info.pack_b = b_transposed ? F::template pack_b<true> : F::template pack_b<false>;
  info.beta_offset = beta_offset;
  info.diag = nullptr;
  info.kernel = F::kernel;
  info.tri_kernel = nullptr;
  info.driver = info.map.mode == gemm_mode_packed_a ? F::driver_packed_a : F::driver;
  info.direct = nullptr;
}

template <class A, class B>
void integer_framework<A, B>::initialize_buffers(const gemm_int_matrix_desc& a,
                                                 const gemm_int_matrix_desc& b,
                                                 const gemm_kernel_map& map,
                                                 gemm_int_buffers& buffers) {
  using traits = integer_traits<A, B>;
  const index m = a.view.rows, n = b.view.cols, k = a.view.cols;
  const index kc = k > traits::kc ? (k < 2 * traits::kc ? round_up(k / 2, map.ku) : traits::kc)
                                  : max<index>(128, round_up(k, map.ku));
  const index mc = round_up(min<index>(max(m, map.mr), 9884), map.mr);
  const index nc = round_up(min(max(n, map.nr), k >= 48 ? traits::nc : 24), map.nr);
  constexpr index es = 2;  // Both forms pack 16-bit values.
  buffers = {};
  buffers.a_panel = form<A, B>::panel(mc, map.mr, kc, es);
  buffers.b_panel = form<A, B>::panel(nc, map.nr, kc, es);
  buffers.buf_mode = map.mode == gemm_mode_packed_a ? gemm_buffer_b : gemm_buffer_both;
  buffers.mc = mc, buffers.nc = nc, buffers.kc = kc;
  buffers.a_offset = 128, buffers.a_align = huge_page, buffers.b_offset = 128,
  buffers.b_align = page;
  buffers.copies = 1;
  buffers.get_bufs = form<A, B>::get_bufs;
  buffers.place_bufs = nullptr;
  buffers.free_bufs = form<A, B>::free_bufs;
}

namespace {

const void* offset_fixed_addr(index, index, const gemm_int_matrix_desc* view) {
  return view->offset;
}
const void* offset_by_row_addr(index i, index, const gemm_int_matrix_desc* view) {
  return static_cast<const std::int32_t*>(view->offset) + i;
}
const void* offset_by_column_addr(index, index j, const gemm_int_matrix_desc* view) {
  return static_cast<const std::int32_t*>(view->offset) + j;
}

/// N 0, T 1, C 2 (which reads as T on this road), other -1; the flags say how A is stored.
std::int32_t trans_code(char letter) { return option_code(&letter, "NTC"); }

template <class E>
gemm_int_matrix_desc operand_view(char letter, const E* data, index rows, index cols, index ld,
                                  const void* offset) {
  const bool transposed = !is_letter(letter, 'N');
  gemm_int_matrix_desc view{};
  view.view = {const_cast<E*>(data),
               rows,
               cols,
               ld,
               0,
               0,
               rows,
               sizeof(E),
               transposed ? std::uint32_t(gemm_flag_transposed) : std::uint32_t(gemm_flag_plain),
               transposed ? matrix_elem_addr_t : matrix_elem_addr_n};
  view.offset = offset;
  view.offset_addr = offset_fixed_addr;
  return view;
}

}  // namespace

template <class A, class B>
void integer_framework<A, B>::run(char transa, char transb, char offsetc, index m, index n, index k,
                                  float alpha, const A* a, index lda,
                                  const typename integer_traits<A, B>::offset* ao, const B* b,
                                  index ldb, const typename integer_traits<A, B>::offset* bo,
                                  float beta, matrix_view<std::int32_t> c, const std::int32_t* co) {
  if (m < 1 || n < 1) return;
  const std::int32_t offset_code = option_code(&offsetc, "FRC");
  // Unknown letters of transa and transb read as T here, as on the double road.
  const gemm_int_op_desc op{nullptr,
                            nullptr,
                            nullptr,
                            &transa,
                            &transb,
                            &offsetc,
                            alpha,
                            beta,
                            2,
                            2,
                            2,
                            trans_code(transa),
                            trans_code(transb),
                            offset_code,
                            gemm_op_integer,
                            ao,
                            bo,
                            co};
  const gemm_int_matrix_desc a_view = operand_view(transa, a, m, k, lda, ao),
                             b_view = operand_view(transb, b, k, n, ldb, bo);
  gemm_int_matrix_desc c_view{};
  c_view.view = describe_matrix(c.data, m, n, c.ld);
  c_view.offset = co;
  c_view.offset_addr = offset_code == offset_fixed       ? offset_fixed_addr
                       : offset_code == offset_by_row    ? offset_by_row_addr
                       : offset_code == offset_by_column ? offset_by_column_addr
                                                         : nullptr;
  gemm_int_kernel_info info{};
  map_init(info.map);
  if (qel_serv_cpuisvog()) {
    info.map.alt_packer = 1;
    info.map.fill(&info.map, nullptr, nullptr, nullptr);
  }
  initialize_kernel_info(op, a_view, b_view, &c_view, info.map, info);
  if (alpha != 0)
    info.driver(&op, &a_view, &b_view, &c_view, nullptr, &info);
  else
    info.beta_offset(&c_view, &op.beta, op.offsetc);
}

template struct integer_framework<std::int16_t, std::int16_t>;
template struct integer_framework<std::int8_t, std::uint8_t>;

}  // namespace qel::blas

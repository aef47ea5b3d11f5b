// The kernel map, kernel info and buffers of the integer road, and its entry.
#include <iterator>  // std::size, for the kernel map.

#include "blas/gemm/kernel_map.h"
#include "blas/integer_gemm/combination.h"
#include "blas/integer_gemm/integer_gemm.h"
#include "qel/core/services.h"

namespace qel::blas {

namespace {

/// What each array of sums adds to a request so that it can start on a page boundary.
constexpr index sums_slack = 2 * page;
constexpr index sum_bytes = sizeof(std::int32_t);

/// The least sizes of a product worth packing, for the kernel info.
constexpr index least_m = 12, least_n = 28, least_k = 4;

// Stateless callbacks for one element pair. Their addresses go into the kernel map and kernel
// info, and they get their data as untyped pointers, so the casts inside have to agree with the A
// and B that the descriptors were built for.
template <class A, class B>
struct form {
  using traits = integer_traits<A, B>;
  using offset = typename traits::offset;

  /// The map's tile shapes, both rounded to 16 in the map.
  static constexpr map_shape packed_shape{packed_rows, widest_column_panel, packed_depth},
      selfpack_shape{traits::selfpack_rows, 8, 1};
  static constexpr index shape_unit = 16;

  // Packs an m x k block of op(A) and describes the panel the other way round, as k x m. kernel()
  // reads the depth from the panel's rows, so this swap must stay.
  template <bool Transposed>
  static void pack_a(const gemm_int_matrix_desc* source, gemm_int_matrix_desc* panel, const void*,
                     const void*, const void* other_offset) {
    const index m = source->view.rows, k = source->view.cols;
    panel->view.rows = k, panel->view.cols = m;
    // Row sums of op(A) enter the result multiplied by bo, so when bo is zero the packer gets null
    // and skips storing them. The pointer is read as the traits' offset type and must not be null.
    const bool sums = *static_cast<const offset*>(other_offset) != 0;
    pack_a_panel<A>(m, k, static_cast<const A*>(source->view.base), source->view.ld, Transposed,
                    static_cast<std::int16_t*>(panel->view.base), sums ? panel->sums : nullptr);
  }

  // Packs a k x n block of op(B), whose panel keeps that shape since the depth already runs along
  // its rows. Its column sums are multiplied by ao, so here the other offset is A's.
  template <bool Transposed>
  static void pack_b(const gemm_int_matrix_desc* source, gemm_int_matrix_desc* panel, const void*,
                     const void*, const void* other_offset) {
    const index k = source->view.rows, n = source->view.cols;
    panel->view.rows = k, panel->view.cols = n;
    const bool sums = *static_cast<const offset*>(other_offset) != 0;
    pack_b_panel<B>(k, n, static_cast<const B*>(source->view.base), source->view.ld, Transposed,
                    static_cast<std::int16_t*>(panel->view.base), sums ? panel->sums : nullptr);
  }

  // Runs the tile kernel on two packed panels. A beta of zero overwrites C and any other value
  // adds to C unscaled, so scaling by beta is not done here; alpha is ignored too.
  static void kernel(const float*, const gemm_int_matrix_desc* a, const gemm_int_matrix_desc* b,
                     const float* beta, const gemm_int_matrix_desc* c, const void*) {
    // An odd depth rounds up: 5 steps make 3 pairs, and the packers have put a zero in the last
    // half pair. The tile kernel then rounds the 3 pairs up to one group of 4.
    const index pairs = (a->view.rows + 1) / 2;  // Of depth steps.
    integer_tile_kernel(c->view.rows, c->view.cols, pairs,
                        static_cast<const std::int16_t*>(a->view.base),
                        static_cast<const std::int16_t*>(b->view.base),
                        static_cast<std::int32_t*>(c->view.base), c->view.ld, *beta == 0);
  }

  // Picks the tile shape by the map's mode, which must therefore be set before the call. The three
  // descriptors are ignored, so null will do for them.
  static std::int32_t fill(gemm_kernel_map* map, const gemm_matrix_desc*, const gemm_matrix_desc*,
                           const gemm_matrix_desc*) {
    return fill_map(*map, map->mode == gemm_mode_selfpack ? selfpack_shape : packed_shape,
                    shape_unit);
  }
};

}  // namespace

// Makes one allocation for the panels and their sums, then sets the panel pointers into it. A
// failed allocation also returns 0 but leaves `block` null, so the return value alone does not
// show that memory was obtained.
std::int32_t get_integer_bufs(gemm_int_buffers* buffers) {
  const std::int32_t mode = buffers->buf_mode;
  // The packers write zeros up to a depth that is a multiple of 8, so the room must cover them: a
  // kc of 5 takes 8 steps, and with an mc of 32 the panel of A takes 32 * 8 * 2 = 512 bytes.
  const index depth = round_up(buffers->kc, packed_depth), mc = buffers->mc, nc = buffers->nc;
  const index a_bytes = mc * depth * packed_size, b_bytes = nc * depth * packed_size;
  const index panels = block_bytes(mode, a_bytes, b_bytes, buffers->copies);
  // A negative size marks a mode that is not served. Leaving here keeps it from reaching the size
  // sums below, where has_b would hold for any mode but A's.
  if (panels < 0) return 1;
  const bool has_a = mode == gemm_buffer_a || mode == gemm_buffer_both;
  const bool has_b = mode != gemm_buffer_a, as_copies = mode == gemm_buffer_b_copies;
  const index b_count = as_copies ? buffers->copies : 1;
  const index a_sums = has_a ? mc * sum_bytes + sums_slack : 0;
  // With copies of B, every copy gets room for its own column sums and its own slack; b_panel.sums
  // is set to the first of these arrays.
  const index b_sums = has_b ? (nc * sum_bytes + sums_slack) * b_count : 0;
  buffers->block = qel_serv_allocate(std::size_t(panels + a_sums + b_sums), panel_offset);
  if (!buffers->block) return 0;
  const panel_places places = place_panels(buffers->block, mode, a_bytes, b_bytes);
  // After copies of B, the sums follow room for each copy and 128 elements more.
  constexpr index copy_spare = 128 * packed_size;
  // The spare is 256 bytes a copy, so with 3 copies the search for the sums' page starts at
  // places.b + 3 * (b_bytes + 256).
  char* end = as_copies ? places.b + (b_bytes + copy_spare) * b_count : places.end;
  // Each call takes the next page boundary at `end` and moves `end` past the sums it hands out, so
  // the order of the calls fixes the layout.
  const auto sums_at = [&](index count) {
    auto* sums = reinterpret_cast<std::int32_t*>(next_boundary(end, page));
    end = reinterpret_cast<char*>(sums + count);
    return sums;
  };
  if (has_a) buffers->a_panel.view.base = places.a, buffers->a_panel.sums = sums_at(mc);
  if (has_b) buffers->b_panel.view.base = places.b, buffers->b_panel.sums = sums_at(nc);
  return 0;
}

template <class A, class B>
void integer_framework<A, B>::map_init(gemm_kernel_map& map) {
  // Clears the mode before anything calls fill, which reads it. Settings such as alt_packer must
  // be made after this call or they are lost.
  map.word0 = map.mode = map.loop_order = map.buffer_source = map.alt_packer = 0;
  const map_shape shape = form<A, B>::packed_shape;
  map.mr = shape.mr, map.nr = shape.nr, map.ku = shape.ku;
  map.fill = form<A, B>::fill;
}

template <class A, class B>
void integer_framework<A, B>::initialize_kernel_info(
    const gemm_int_op_desc& op, const gemm_int_matrix_desc& a, const gemm_int_matrix_desc& b,
    const gemm_int_matrix_desc* c, const gemm_kernel_map& map, gemm_int_kernel_info& info) {
  using F = form<A, B>;
  // run() passes info.map itself as `map`, so this may be a self-assignment. The fill works on the
  // copy in `info` and must come before the driver is chosen from its mode.
  info.map = map;
  info.map.fill(&info.map, &a.view, &b.view, c ? &c->view : nullptr);
  info.min_m = least_m, info.min_n = least_n, info.min_k = least_k;
  // For any other operation type the name keeps the value it had.
  if (op.op_type == gemm_op_integer) info.name = integer_traits<A, B>::name;
  const bool a_transposed = a.view.flags & gemm_flag_transposed;
  const bool b_transposed = b.view.flags & gemm_flag_transposed;
  // The storage order is settled here once, as a template argument, so the packers need not test
  // the flags for each block.
  info.pack_a = a_transposed ? F::template pack_a<true> : F::template pack_a<false>;
  info.pack_b = b_transposed ? F::template pack_b<true> : F::template pack_b<false>;
  info.beta_offset = beta_offset;
  info.diag = nullptr;
  info.kernel = F::kernel;
  info.tri_kernel = nullptr;
  info.driver = info.map.mode == gemm_mode_packed_a ? packed_a_driver : driver;
  info.direct = nullptr;
}

template <class A, class B>
void integer_framework<A, B>::initialize_buffers(const gemm_int_matrix_desc& a,
                                                 const gemm_int_matrix_desc& b,
                                                 const gemm_kernel_map& map,
                                                 gemm_int_buffers& buffers) {
  using traits = integer_traits<A, B>;
  // The views describe op(A) as m x k and op(B) as k x n, so m, n and k are A's rows, B's columns
  // and A's columns.
  const block_sizes sizes = choose_block_sizes(a.view.rows, b.view.cols, a.view.cols, map,
                                               traits::limits, traits::limits.kc);
  // Clearing comes first, since it would wipe the panel descriptions and callbacks set below.
  buffers = {};
  describe_panels(sizes, map, packed_depth, packed_size, buffers);
  buffers.get_bufs = get_integer_bufs;
  buffers.place_bufs = nullptr;
  buffers.free_bufs = free_bufs<gemm_int_buffers>;
}

namespace {

// Gives the same address for every element. It does no arithmetic on the pointer, so it serves the
// narrower ao and bo as well as a single 32-bit co.
const void* offset_fixed_addr(index, index, const gemm_int_matrix_desc* view) {
  return view->offset;
}
// Entry (5, 2) of C takes co[5], so co needs one element for each row of C.
const void* offset_by_row_addr(index i, index, const gemm_int_matrix_desc* view) {
  return static_cast<const std::int32_t*>(view->offset) + i;
}
// Entry (5, 2) of C takes co[2], so co needs one element for each column.
const void* offset_by_column_addr(index, index j, const gemm_int_matrix_desc* view) {
  return static_cast<const std::int32_t*>(view->offset) + j;
}

/// N 0, T 1, C 2 (which reads as T on this road), other -1; the flags say how A is stored.
std::int32_t trans_code(char letter) { return option_code(&letter, "NTC"); }

// Describes the caller's matrix in place, without copying. `rows` and `cols` are those of op(X),
// not of the stored matrix; the constness dropped here is put back by the packers' casts.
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
  // An empty C needs no work. k is not tested, because beta and co still apply to C when the
  // product has no depth.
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
  // These views and `op` point at the caller's arrays and at run's own parameters, so nothing may
  // keep them after run returns.
  const gemm_int_matrix_desc a_view = operand_view(transa, a, m, k, lda, ao),
                             b_view = operand_view(transb, b, k, n, ldb, bo);
  gemm_int_matrix_desc c_view{};
  c_view.view = describe_matrix(c.data, m, n, c.ld);
  c_view.offset = co;
  // An offsetc that matches none of the three codes leaves the address function null.
  c_view.offset_addr = offset_code == offset_fixed       ? offset_fixed_addr
                       : offset_code == offset_by_row    ? offset_by_row_addr
                       : offset_code == offset_by_column ? offset_by_column_addr
                                                         : nullptr;
  gemm_int_kernel_info info{};
  map_init(info.map);
  // This has to follow map_init, which zeroes alt_packer. The nulls are fine because this road's
  // fill ignores its descriptors.
  if (qel_serv_cpuisvog()) {
    info.map.alt_packer = 1;
    info.map.fill(&info.map, nullptr, nullptr, nullptr);
  }
  initialize_kernel_info(op, a_view, b_view, &c_view, info.map, info);
  // With alpha zero the product drops out, so A and B are not read and C just takes beta and co.
  if (alpha != 0)
    info.driver(&op, &a_view, &b_view, &c_view, nullptr, &info);
  else
    info.beta_offset(&c_view, &op.beta, op.offsetc);
}

// The member templates are defined in a source file, so other units can link just to the pairs
// instantiated here. A new pair also needs its integer_traits and its packer instantiations.
template struct integer_framework<std::int16_t, std::int16_t>;
template struct integer_framework<std::int8_t, std::uint8_t>;

}  // namespace qel::blas

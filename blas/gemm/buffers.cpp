/*
 * Chooses the block sizes of a product, then obtains one block of memory and lays the packed
 * panels out in it. `initialize_buffers` picks the limits, `choose_block_sizes` fits them to the
 * product, and `describe_buffers` fills the record and its get, place and free slots. The map's
 * buffer source selects one of two layouts, with or without a header before a single panel. A
 * record must be described before its get slot runs, which reads the mode, sizes and copies from
 * it. A refused request still returns 0 and shows only as a null `block`.
 */
#include "blas/gemm/buffers.h"

#include "blas/gemm/kernel_map.h"
#include "blas/kernels/instances.h"
#include "qel/blas/gemm_steps.h"
#include "qel/core/services.h"

namespace qel::blas {
namespace {

constexpr index header_bytes = 8192;
// What a request adds so that a panel can be placed after a boundary.
constexpr index page_slack = 2 * page + panel_offset, huge_slack = 2 * huge_page;

constexpr index single_depth = 336;

// Differs from the single-precision `block_limits` only in nc: 336 columns instead of 224.
constexpr block_sizes vog_block_limits{9884, 336, 432};

// Byte counts saturate at no_room, which the core refuses as it does any request beyond its memory.

template <class T>
index a_bytes(const gemm_buffers& buffers) {
  // If mc * kc is already no_room, multiplying by the element size overflows again, so the result
  // stays no_room.
  return product_or_no_room(product_or_no_room(buffers.mc, buffers.kc), index{sizeof(T)});
}
template <class T>
index b_bytes(const gemm_buffers& buffers) {
  return product_or_no_room(product_or_no_room(buffers.nc, buffers.kc), index{sizeof(T)});
}
// Each copy carries its own page slack, and the huge-page slack is added once for the start. Four
// double panels of 112 x 336 take (301056 + 8320) * 4 + 4194304 = 5431808 bytes.
index bytes_for_copies(index panel_bytes, index copies) {
  return sum_or_no_room(product_or_no_room(sum_or_no_room(panel_bytes, page_slack), copies),
                        huge_slack);
}

bool request(gemm_buffers& buffers, index bytes) {
  buffers.block = qel_serv_allocate(std::size_t(bytes), panel_offset);
  return buffers.block != nullptr;
}

// The caller-buffer layout: one panel after a header, or copies of one panel.

template <class T>
std::int32_t callerbuf_place(void* block, gemm_buffers* buffers) {
  // The header stores the panel's distance from the block in elements, not bytes. For a block on a
  // huge-page boundary the panel starts 2097152 + 128 bytes in, which is 262160 doubles.
  const auto place_after_header = [&](gemm_matrix_desc& panel) {
    char* start = static_cast<char*>(block);
    char* base = next_boundary(start + header_bytes, huge_page) + panel_offset;
    panel.base = base;
    buffers->header = static_cast<index*>(block);
    buffers->header[header_panel_offset] = (base - start) / index{sizeof(T)};
  };
  // The base is the bare boundary, without `panel_offset`, because the owner of the copies lays
  // them out from there.
  const auto place_copies = [&](gemm_matrix_desc& panel, index& alignment) {
    panel.base = next_boundary(block, huge_page);
    alignment = page;
  };
  buffers->block = block;
  switch (buffers->buf_mode) {
    case gemm_buffer_a: place_after_header(buffers->a_panel); return 0;
    case gemm_buffer_b: place_after_header(buffers->b_panel); return 0;
    case gemm_buffer_both: buffers->a_panel.base = buffers->b_panel.base = nullptr; return 0;
    case gemm_buffer_b_copies: place_copies(buffers->b_panel, buffers->b_align); return 0;
    case gemm_buffer_a_copies: place_copies(buffers->a_panel, buffers->a_align); return 0;
    default: return 1;
  }
}

template <class T>
std::int32_t callerbuf_get(gemm_buffers* buffers) {
  const auto get_with_header = [&](index panel_bytes) {
    if (!request(*buffers, sum_or_no_room(panel_bytes, huge_page + huge_slack + panel_offset)))
      return;
    // Placement must come first: it sets `buffers->header`, which the lines below write through.
    buffers->place_bufs(buffers->block, buffers);
    index* header = buffers->header;
    header[header_mc] = buffers->mc, header[header_nc] = buffers->nc,
    header[header_kc] = buffers->kc;
    header[header_holds_b] = buffers->buf_mode == gemm_buffer_b;
    header[header_unset] = -1;
    header[header_format] = 3;
  };
  const auto get_copies = [&](index panel_bytes, index& alignment) {
    // Set before the request, so the record holds the page alignment even when memory is refused.
    alignment = page;
    if (request(*buffers, bytes_for_copies(panel_bytes, buffers->copies)))
      buffers->place_bufs(buffers->block, buffers);
  };
  switch (buffers->buf_mode) {
    case gemm_buffer_a: get_with_header(a_bytes<T>(*buffers)); return 0;
    case gemm_buffer_b: get_with_header(b_bytes<T>(*buffers)); return 0;
    // Obtains nothing and leaves `block` as it was, which is why `scoped_record` clears its copy's
    // block before the call.
    case gemm_buffer_both: buffers->a_panel.base = buffers->b_panel.base = nullptr; return 0;
    case gemm_buffer_b_copies: get_copies(b_bytes<T>(*buffers), buffers->b_align); return 0;
    case gemm_buffer_a_copies: get_copies(a_bytes<T>(*buffers), buffers->a_align); return 0;
    default: return 1;
  }
}

template <class T>
constexpr auto exported_get_bufs = by_type<T>(qel_blas_avx512_kor_sgemm_get_bufs,
                                              qel_blas_avx512_kor_dgemm_get_bufs,
                                              qel_blas_avx512_kor_cgemm_get_bufs,
                                              qel_blas_avx512_kor_zgemm_get_bufs);

}  // namespace

// The record does not carry its element type, so its slot is compared with both routines of all
// four types. `scoped_buffers` releases the block only if this returns true.
bool allocates_here(const gemm_buffers& buffers) {
  const auto for_type = [&]<class T>(T) {
    return buffers.get_bufs == exported_get_bufs<T> || buffers.get_bufs == callerbuf_get<T>;
  };
  return for_type(double{}) || for_type(float{}) || for_type(cfloat{}) || for_type(cdouble{});
}

block_sizes choose_block_sizes(index m, index n, index k, const gemm_kernel_map& map,
                               block_sizes limits, index single_depth) {
  constexpr index least_depth = 128, shallow_depth = 48, shallow_columns = 24;
  // At least one tile, even for size 0. Rounding comes after the limit, so the result can pass it
  // by less than a tile: a limit of 9884 with tiles of 48 gives 9888.
  const auto whole_tiles = [](index size, index tile, index limit) {
    return round_up(min(max(size, tile), limit), tile);
  };
  // With `single_depth` 336 and ku 4, k = 100 gives 128, k = 400 gives 200, and k = 672 gives
  // `limits.kc`.
  const index kc = k <= single_depth      ? max(round_up(k, map.ku), least_depth)
                   : k < 2 * single_depth ? round_up(k / 2, map.ku)
                                          : limits.kc;
  // Below a depth of 48 the column limit drops to 24, whatever `limits.nc` says.
  return {whole_tiles(m, map.mr, limits.mc),
          whole_tiles(n, map.nr, k < shallow_depth ? shallow_columns : limits.nc), kc};
}

template <class T>
void describe_buffers(block_sizes sizes, const gemm_kernel_map& map, gemm_buffers& buffers) {
  describe_panels(sizes, map, map.ku, sizeof(T), buffers);
  // The get and place slots are set as a pair, since `callerbuf_get` calls through `place_bufs`.
  // The other layout places its panels inside `get_bufs` and needs no such slot.
  const bool for_caller = map.buffer_source == gemm_source_caller;
  buffers.get_bufs = for_caller ? callerbuf_get<T> : exported_get_bufs<T>;
  buffers.place_bufs = for_caller ? callerbuf_place<T> : nullptr;
  buffers.free_bufs = free_bufs<gemm_buffers>;
}

template <class T>
void initialize_buffers(const gemm_matrix_desc& a, const gemm_matrix_desc& b,
                        const gemm_kernel_map& map, gemm_buffers& buffers) {
  const block_sizes limits = uses_vog<T>(map) ? vog_block_limits : block_limits<T>;
  describe_buffers<T>(choose_block_sizes(a.rows, b.cols, a.cols, map, limits, single_depth), map,
                      buffers);
}

// The slack must cover the worst rounding in `place_panels`: up to a boundary less one byte, plus
// `panel_offset`, for each panel. Change the two together.
index block_bytes(std::int32_t mode, index a_bytes, index b_bytes, index copies) {
  switch (mode) {
    case gemm_buffer_a: return sum_or_no_room(a_bytes, huge_slack + panel_offset);
    case gemm_buffer_b: return sum_or_no_room(b_bytes, page_slack);
    case gemm_buffer_both:
      return sum_or_no_room(sum_or_no_room(a_bytes, b_bytes),
                            huge_slack + page_slack + panel_offset);
    case gemm_buffer_b_copies: return bytes_for_copies(b_bytes, copies);
    default: return -1;
  }
}

// For two double panels with 301056 bytes of B and a block on a huge-page boundary, B starts at
// 128 and ends at 301184. The next page is at 303104, so A starts at 303232.
panel_places place_panels(void* block, std::int32_t mode, index a_bytes, index b_bytes) {
  const auto after = [](void* address, index boundary) {
    return next_boundary(address, boundary) + panel_offset;
  };
  switch (mode) {
    case gemm_buffer_a: {
      char* a = after(block, huge_page);
      return {a, nullptr, a + a_bytes};
    }
    case gemm_buffer_b: {
      char* b = after(block, page);
      return {nullptr, b, b + b_bytes};
    }
    case gemm_buffer_both: {
      char* b = after(block, huge_page);
      char* a = after(b + b_bytes, page);
      return {a, b, a + a_bytes};
    }
    case gemm_buffer_b_copies: return {nullptr, next_boundary(block, huge_page), nullptr};
    default: return {};
  }
}

template <class T>
std::int32_t get_bufs(gemm_buffers* buffers) {
  const index a_size = a_bytes<T>(*buffers), b_size = b_bytes<T>(*buffers);
  const index bytes = block_bytes(buffers->buf_mode, a_size, b_size, buffers->copies);
  // A mode without a layout here, such as `gemm_buffer_a_copies`, fails before anything is
  // allocated.
  if (bytes < 0) return 1;
  if (!request(*buffers, bytes)) return 0;
  const panel_places places = place_panels(buffers->block, buffers->buf_mode, a_size, b_size);
  // A panel that the mode does not hold keeps the base it had.
  if (places.a) buffers->a_panel.base = places.a;
  if (places.b) buffers->b_panel.base = places.b;
  return 0;
}

QEL_ALL_INSTANCES(describe_buffers);
QEL_ALL_INSTANCES(initialize_buffers);
QEL_ALL_INSTANCES(get_bufs);

}  // namespace qel::blas

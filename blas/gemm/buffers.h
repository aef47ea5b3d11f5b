// The block sizes of a call, and the memory of its packed panels.
#pragma once

#include <limits>
#include <utility>

#include "blas/gemm/descriptors.h"
#include "qel/blas/integer_gemm.h"
#include "qel/core/services.h"

namespace qel::blas {

struct block_sizes {
  index mc, nc, kc;
};

template <class T>
inline constexpr block_sizes block_limits = by_type<T>(block_sizes{9884, 224, 336},
                                                       block_sizes{4992, 112, 336},
                                                       block_sizes{4992, 112, 336},
                                                       block_sizes{2496, 56, 336});

// The layout of a block that get_bufs obtains. Each panel starts `panel_offset` bytes after a
// boundary: A alone and the first of two after a huge page, B alone and the second after a page. Of
// two, B comes first. `gemm_buffer_b_copies` gives only the huge page that the owner of the copies
// lays them out from.

inline constexpr index page = 4096, huge_page = 2 << 20;
inline constexpr index panel_offset = 128;  ///< From the boundary before a panel to its start.

/// A size or byte count too large to hold: sizes and counts that do not fit in an index saturate
/// at it, and a request for it is refused as one for more memory than there is.
inline constexpr index no_room = std::numeric_limits<index>::max();

/// n rounded up to a multiple of `unit`, for n >= 0 and unit > 0, or no_room.
constexpr index round_up_or_no_room(index n, index unit) {
  index up = 0;
  return __builtin_add_overflow(n, unit - 1, &up) ? no_room : up / unit * unit;
}
/// a * b for a, b >= 0, or no_room.
constexpr index product_or_no_room(index a, index b) {
  index product = 0;
  return __builtin_mul_overflow(a, b, &product) ? no_room : product;
}
/// a + b for a, b >= 0, or no_room.
constexpr index sum_or_no_room(index a, index b) {
  index sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? no_room : sum;
}

/// The first address from `address` on that is a multiple of `boundary`.
inline char* next_boundary(void* address, index boundary) {
  return static_cast<char*>(address) + -std::uintptr_t(address) % boundary;
}

/// The sizes for an m x n x k product within `limits`. The depth decides the bits of the result.
/// Above `single_depth` it is halved, and from twice that it is `limits.kc`.
block_sizes choose_block_sizes(index m, index n, index k, const gemm_kernel_map& map,
                               block_sizes limits, index single_depth);

/// The view of a packed panel in a record of either kind: the floating-point products' panel is
/// one, the integer product's holds one beside its sums.
inline gemm_matrix_desc& view_of(gemm_matrix_desc& panel) { return panel; }
inline gemm_matrix_desc& view_of(gemm_int_matrix_desc& panel) { return panel.view; }

/// Fills what records of either kind share, for the given sizes: the views of the panels, whose
/// depth is rounded to `depth_unit`, the mode, the sizes and the alignments. Nothing else changes.
template <class Record>
void describe_panels(block_sizes sizes, const gemm_kernel_map& map, index depth_unit,
                     index elem_size, Record& buffers) {
  const index depth = round_up(sizes.kc, depth_unit);
  const auto panel = [&](index extent, index width) {
    return gemm_matrix_desc{nullptr, sizes.kc, extent,    width * depth,    depth_unit,
                            width,   depth,    elem_size, gemm_flag_packed, packed_panel_elem_addr};
  };
  buffers.block = nullptr;
  view_of(buffers.a_panel) = panel(sizes.mc, map.mr);
  view_of(buffers.b_panel) = panel(sizes.nc, map.nr);
  buffers.buf_mode = map.mode == gemm_mode_packed_a ? gemm_buffer_b : gemm_buffer_both;
  buffers.mc = sizes.mc, buffers.nc = sizes.nc, buffers.kc = sizes.kc;
  buffers.a_offset = buffers.b_offset = panel_offset;
  buffers.a_align = huge_page, buffers.b_align = page;
  buffers.copies = 1;
}

/// Fills everything but `header`, for the given sizes.
template <class T>
void describe_buffers(block_sizes sizes, const gemm_kernel_map& map, gemm_buffers& buffers);

/// The same with the sizes for the product of a and b.
template <class T>
void initialize_buffers(const gemm_matrix_desc& a, const gemm_matrix_desc& b,
                        const gemm_kernel_map& map, gemm_buffers& buffers);

template <class T>
std::int32_t get_bufs(gemm_buffers* buffers);

/// Releases the block of a record of either kind.
template <class Record>
void free_bufs(Record* buffers) {
  qel_serv_deallocate(std::exchange(buffers->block, nullptr));
}

/// The bytes that a block in `mode` takes for panels of the given sizes (no_room if they do not
/// fit), or -1 for a mode that get_bufs does not serve.
index block_bytes(std::int32_t mode, index a_bytes, index b_bytes, index copies);

/// Where the panels of a block in `mode` lie, null for those that it does not hold; `end` is the
/// end of the last, except in `gemm_buffer_b_copies`.
struct panel_places {
  char *a = nullptr, *b = nullptr, *end = nullptr;
};
panel_places place_panels(void* block, std::int32_t mode, index a_bytes, index b_bytes);

/// The words of a caller buffer's header that its `get_bufs` and `place_bufs` write.
enum header_word {
  header_panel_offset,
  header_mc,
  header_nc,
  header_kc,
  header_holds_b = 10,
  header_unset = 11,
  header_format = 20
};

/// A copy of a record of either kind that holds its memory for the length of a scope. `ours` says
/// whether the record's get_bufs is one of this library's: it then obtains a block of its own,
/// which the scope releases. What a foreign get_bufs provides is left to its owner.
template <class Record>
class scoped_record : public Record {
 public:
  scoped_record(const Record& record, bool ours) : Record(record), ours_(ours) {
    // A mode that obtains nothing must not leave the caller's own block to be released.
    if (ours_) this->block = nullptr;
    this->get_bufs(this);
  }
  ~scoped_record() {
    if (ours_) free_bufs<Record>(this);
  }
  scoped_record(const scoped_record&) = delete;
  scoped_record& operator=(const scoped_record&) = delete;

 private:
  bool ours_;
};

/// Whether the record's get_bufs is one of those of the floating-point products.
bool allocates_here(const gemm_buffers& buffers);

class scoped_buffers : public scoped_record<gemm_buffers> {
 public:
  explicit scoped_buffers(const gemm_buffers& record)
      : scoped_record(record, allocates_here(record)) {}
};

}  // namespace qel::blas

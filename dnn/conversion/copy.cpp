#include "dnn/conversion/copy.h"

#include <array>
#include <numeric>

#include "dnn/conversion/loop_nest.h"
#include "support/dispatch.h"
#include "support/sweep.h"
#include "support/tiles.h"

namespace qel::dnn {
namespace {

/// Any panel, by the tiles of support/tiles.h; the ends of whole panels come here.
template <class T>
void transpose_tiles_in_bands(index rows, index columns, matrix_view<const T> src,
                              matrix_view<T> dst, index src_ahead, index dst_ahead) {
  constexpr index band = 32;
  const auto read = [=](index i, index j, auto lanes) QEL_LAMBDA {
    simd::prefetch(&src(i, j), src_ahead);
    return simd::load(&src(i, j), lanes);
  };
  const auto write = [=](index i, index j, auto v, auto lanes) QEL_LAMBDA {
    simd::prefetch_for_write(&dst(i, j), dst_ahead);
    simd::store(&dst(i, j), v, lanes);
  };
  transpose_in_bands<T>(rows, columns, band, read, write);
}

/// The sixteen rows of a tile, a vector each, `Ld` apart where that is known and else `ld`. The
/// rows are eight pointers and the distance, which then all stay in registers.
template <class T, index Ld>
class tile_rows {
 public:
  static constexpr int side = simd::vec<T>::lanes;

  tile_rows(T* first, index ld) : ld_(ld) {
    if constexpr (Ld == 0)
      for (int m = 0; m < side / 2; ++m) pairs_[m] = first + 2 * m * ld;
    else
      pairs_[0] = first;
  }

  QEL_INLINE T* operator[](int k) const {
    if constexpr (Ld == 0)
      return k % 2 ? pairs_[k / 2] + ld_ : pairs_[k / 2];
    else
      return pairs_[0] + k * Ld;
  }
  QEL_INLINE void advance(index elements) {
    QEL_UNROLL for (int m = 0; m < (Ld == 0 ? side / 2 : 1); ++m) pairs_[m] += elements;
  }

 private:
  std::array<T*, side / 2> pairs_;
  index ld_;
};

/// The whole tiles of a panel, the columns of tiles in turn. The prefetches run `Along` the
/// longer side, `ahead` bytes along the source's columns or rows that many lines of the tile on;
/// a result that goes past the cache `Streams` and needs none.
template <class T, index SrcLd, index DstLd, bool AlongRows, bool Streams>
void transpose_whole_tiles(index whole_rows, index whole_columns, matrix_view<const T> src,
                           matrix_view<T> dst, index ahead) {
  constexpr index side = simd::vec<T>::lanes;
  const index src_ld = SrcLd ? SrcLd : src.ld, dst_ld = DstLd ? DstLd : dst.ld;
  const index src_ahead = AlongRows ? ahead : ahead * src_ld;
  const index dst_ahead = AlongRows ? ahead * dst_ld : ahead;
  for (index j = 0; j < whole_columns; j += side) {
    tile_rows<const T, SrcLd> from(src.column(j), src_ld);
    tile_rows<T, DstLd> to(dst.data + j, dst_ld);
    for (index i = 0; i < whole_rows; i += side) {
      std::array<simd::vec<T>, side> tile;
      QEL_UNROLL for (int k = 0; k < side; ++k) {
        simd::prefetch(from[k], src_ahead);
        tile[k] = simd::load(from[k]);
      }
      simd::transpose(tile);
      QEL_UNROLL for (int k = 0; k < side; ++k) {
        if constexpr (Streams) {
          simd::stream(to[k], tile[k]);
        } else {
          simd::prefetch_for_write(to[k], dst_ahead);
          simd::store(to[k], tile[k]);
        }
      }
      from.advance(side);
      to.advance(side * dst_ld);
    }
  }
}

/// One side of a panel is usually a single tile, which makes more streams than the processor
/// follows by itself. So both tensors are prefetched along the longer side. Where one side of the
/// tiles is a contiguous vector, its addresses are known.
template <class T>
void transpose_panel(index rows, index columns, matrix_view<const T> src, matrix_view<T> dst,
                     bool large) {
  constexpr index ahead = 6 * simd::vector_bytes, side = simd::vec<T>::lanes;
  const bool along_rows = rows >= columns;
  const index src_ahead = along_rows ? ahead : ahead * src.ld;
  const index dst_ahead = along_rows ? ahead * dst.ld : ahead;
  // The whole tiles, with every address in a register and the tile in the others.
  const index whole_rows = rows / side * side, whole_columns = columns / side * side;
  const bool streams = large && std::uintptr_t(dst.data) % simd::vector_bytes == 0 &&
                       dst.ld * index{sizeof(T)} % simd::vector_bytes == 0;
  const auto whole = [&]<index SrcLd, index DstLd>(constant<SrcLd>, constant<DstLd>) {
    const auto go = [&]<bool AlongRows, bool Streams>(constant<AlongRows>, constant<Streams>) {
      transpose_whole_tiles<T, SrcLd, DstLd, AlongRows, Streams>(whole_rows, whole_columns, src,
                                                                 dst, ahead);
    };
    if (along_rows)
      streams ? go(constant<true>{}, constant<true>{}) : go(constant<true>{}, constant<false>{});
    else
      streams ? go(constant<false>{}, constant<true>{}) : go(constant<false>{}, constant<false>{});
  };
  if (dst.ld == side)
    whole(constant<index(0)>{}, constant<side>{});
  else if (src.ld == side)
    whole(constant<side>{}, constant<index(0)>{});
  else
    whole(constant<index(0)>{}, constant<index(0)>{});
  if (streams) simd::stream_fence();
  // The rows below the whole tiles, then the columns right of them.
  if (whole_rows < rows)
    transpose_tiles_in_bands<T>(rows - whole_rows, columns, src.from(whole_rows, 0),
                                dst.from(0, whole_rows), src_ahead, dst_ahead);
  if (whole_columns < columns && whole_rows > 0)
    transpose_tiles_in_bands<T>(whole_rows, columns - whole_columns, src.from(0, whole_columns),
                                dst.from(whole_columns, 0), src_ahead, dst_ahead);
}

/// `large` says that the whole copy would not stay in the cache.
template <class T>
void copy_nest(worker self, loop_nest nest, const T* src, T* dst, bool large) {
  nest.prepare(self);
  const loop inner = nest.inner(), second = nest.second();
  if (inner.to != 1 || inner.from == 1 || second.from != 1)
    return nest.map_rows(src, dst, std::identity{});
  nest.for_each_panel(src, dst, [&](const T* from, T* to) {
    transpose_panel<T>(second.extent, inner.extent, {from, inner.from}, {to, second.to}, large);
  });
}

/// How many coordinates from i on, up to `limit`, are evenly spaced.
index even_run(const axis& along, index i, index limit) {
  return along.block == 1 ? limit : min(limit, along.block - (along.start + i) % along.block);
}

index distance(const axis& along, index i, index steps) {
  return along.position(i + steps) - along.position(i);
}

template <class T>
struct tensor_copy {
  worker self;
  const extents& sizes;
  const arrangement &from, &to;
  const T* src;
  T* dst;

  /// Completes the nest with dimension d and those after it. The two axes repeat their pattern
  /// with a common period, and the last period may be short.
  void extend(const loop_nest& nest, index d) const {
    if (d == sizes.count)
      return copy_nest(self, nest, src + from.origin, dst + to.origin,
                       sizes.volume() * index{sizeof(T)} >= streaming_bytes);
    const index period = std::lcm(from.axes[d].block, to.axes[d].block);
    const index periods = sizes[d] / period;
    if (periods > 0) extend_by_periods(nest, d, {0, period}, periods);
    extend_by_periods(nest, d, {periods * period, sizes[d]}, 1);
  }

  /// One nest for each part of the `first` period that is evenly spaced on both sides.
  void extend_by_periods(const loop_nest& nest, index d, range first, index periods) const {
    const axis &a = from.axes[d], &b = to.axes[d];
    for (index i = first.begin, run; i < first.end; i += run) {
      run = even_run(a, i, even_run(b, i, first.end - i));
      loop_nest piece = nest;
      piece.add({run, distance(a, i, 1), distance(b, i, 1)}, a.position(i), b.position(i));
      piece.add({periods, distance(a, i, first.size()), distance(b, i, first.size())});
      extend(piece, d + 1);
    }
  }
};

}  // namespace

template <class T>
void copy_tensor(worker self, const extents& sizes, const arrangement& from, const T* src,
                 const arrangement& to, T* dst) {
  tensor_copy<T>{self, sizes, from, to, src, dst}.extend({}, 0);
}

template void copy_tensor(worker, const extents&, const arrangement&, const float*,
                          const arrangement&, float*);
template void copy_tensor(worker, const extents&, const arrangement&, const double*,
                          const arrangement&, double*);

}  // namespace qel::dnn

// A pass wants one contiguous vector. The batch pass gives it that for vectors in any layout, by
// moving blocks of them through rows: of a buffer, or of the caller's array where that will do.
#pragma once

#include <bit>

#include "dft/compute/copy.h"
#include "qel/dft/descriptor.h"
#include "support/buffer.h"
#include "support/range.h"

namespace qel::dft {

/// Vectors of real or of complex elements.
template <class R>
struct vectors {
  lattice<R> place;
  index length;
  index parts;
  index to_imaginary = 1;  ///< From the real part of an element, in reals.

  R* operator[](index v) const { return place.at(0, v); }
  index reals() const { return length * parts; }
  bool contiguous() const { return place.stride == parts && to_imaginary == 1; }
  bool interleaved() const { return place.distance == parts; }

  vectors from(index v) const {
    return {{(*this)[v], place.stride, place.distance}, length, parts, to_imaginary};
  }
  /// Vectors of the same kind, in rows that are `pitch` reals apart.
  vectors in_rows(R* rows, index pitch) const { return {{rows, parts, pitch}, length, parts}; }
};

template <class R>
vectors<R> real_vectors(lattice<R> place, index length) {
  return {place, length, 1};
}

template <class R>
vectors<R> complex_vectors(lattice<R> place, index length) {
  return {place, length, 2};
}

/// Complex vectors that are made of two real ones each.
template <class R>
vectors<R> paired_vectors(lattice<R> place, index length) {
  return {{place.data, place.stride, 2 * place.distance}, length, 2, place.distance};
}

template <class R>
QEL_INLINE void copy(index count, const vectors<R>& from, const vectors<R>& to) {
  if (from.parts == 2 && from.to_imaginary == 1 && to.to_imaginary == 1)
    return copy_vectors<complex<R>>(from.length, count, from.place, to.place);
  for (index part = 0; part < from.parts; ++part) {
    lattice<R> source = from.place, target = to.place;
    source.data += part * from.to_imaginary;
    target.data += part * to.to_imaginary;
    copy_vectors<R>(from.length, count, source, target);
  }
}

/// An odd number of cache lines, which keeps the rows of a block in different cache sets.
template <class T>
constexpr index padded_pitch(index length) {
  constexpr index line = 64 / sizeof(T);
  return round_up(length, line) | line;
}

template <class T>
work_buffer<T> gather_buffer(index count) {
  constexpr std::int32_t page_aligned_path = 4;
  return work_buffer<T>(count, qel_serv_cpu_detect() == page_aligned_path ? 4096 : 256);
}

/// A node's pass, as a step of `batch_pass`.
struct bound_pass {
  dft_node_pass* pass;
  const dft_descriptor* node;
  void* work;

  dft_status operator()(index, const void* in, void* out) const {
    return pass(in, out, node, work);
  }
};

enum class input_use { keep, destroy };

/// Calls `step(v, in, out)` to turn vector v of `from` into that of `to`, for v < count. The two
/// lie on one another or are apart. A block with a failure is not written back.
template <class R, class Step>
dft_status batch_pass(index count, const vectors<R>& from, const vectors<R>& to, Step step,
                      input_use use = input_use::keep) {
  // A block is two cache lines of complex values wide. Long vectors gain only if interleaved.
  constexpr index full_block = 64 / sizeof(R), long_length = 1024;
  const bool gathers = !from.contiguous(), scatters = !to.contiguous();
  const bool in_blocks = from.length < long_length || from.interleaved() || to.interleaved();
  const index block = std::min(count, in_blocks ? full_block : 1);

  const bool output_serves = !scatters && from[0] != to[0] && from.reals() <= to.reals();
  const bool input_serves = !gathers && use == input_use::destroy;
  // A real pass may touch two values beyond the length.
  const index pitch = padded_pitch<R>(std::max(from.reals(), to.reals()) + 2);
  // A block of short vectors stays on the stack: the allocator would cost more than the
  // transforms of a small problem.
  constexpr index local_reals = 16'384 / sizeof(R);
  alignas(64) R local[local_reals];
  work_buffer<R> large;
  R* buffer = nullptr;
  if (count > 0 && ((gathers && !output_serves) || (scatters && !input_serves))) {
    if (block * pitch <= local_reals) {
      buffer = local;
    } else {
      if (!(large = gather_buffer<R>(block * pitch))) return dft_out_of_memory;
      buffer = large.data();
    }
  }

  const bool beyond_cache = count * from.reals() * index{sizeof(R)} > assumed_cache_bytes;
  // The rest goes in blocks of the powers of two that make it up, largest first, each of which
  // has a transposing copy of its own.
  for (index first = 0, size; first < count; first += size) {
    size = std::min(block, index(std::bit_floor(std::uint64_t(count - first))));
    const vectors<R> source = from.from(first), target = to.from(first);
    const vectors<R> rows = buffer ? from.in_rows(buffer, pitch) : gathers ? target : source;
    const vectors<R> in = gathers ? from.in_rows(rows[0], rows.place.distance) : source;
    const vectors<R> out = scatters ? to.in_rows(rows[0], rows.place.distance) : target;
    if (gathers) copy(size, source, in);
    for (index v = 0; v < size; ++v) {
      if (beyond_cache && !gathers) prefetch_vector(in[v], from.reals());
      if (beyond_cache && !scatters && out[v] != in[v]) prefetch_vector(out[v], to.reals());
      if (const dft_status failure = step(first + v, in[v], out[v])) return failure;
    }
    if (scatters) copy(size, out, target);
  }
  return dft_ok;
}

}  // namespace qel::dft

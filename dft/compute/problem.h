// The drivers' view of a batch of transforms, and their walks over it.
#pragma once

#include <array>
#include <span>

#include "dft/compute/batch_pass.h"
#include "dft/descriptor/descriptor.h"

namespace qel::dft {

/// The reals in an element of the input and of the output.
struct element_sizes {
  index in, out;
};

inline element_sizes sizes_of(const dft_descriptor& node, direction way) {
  if (!is_real(node)) return is_split(node) ? element_sizes{1, 1} : element_sizes{2, 2};
  const index spectrum = is_cce(node) ? 2 : 1;
  return way == direction::forward ? element_sizes{1, spectrum} : element_sizes{spectrum, 1};
}

/// Calls `body(in, out)` at every position of nested loops, of which the first is the innermost.
template <class R, class Body>
dft_status walk(std::span<const dft_dim> loops, R* in, R* out, const Body& body) {
  if (loops.empty()) return body(in, out);
  const dft_dim outer = loops.back();
  for (index i = 0; i < outer.length; ++i)
    if (const dft_status failure = walk(loops.first(loops.size() - 1), in + i * outer.in_stride,
                                        out + i * outer.out_stride, body))
      return failure;
  return dft_ok;
}

/// All strides count reals.
template <class R>
struct problem {
  R *in, *out;
  void* work;
  dft_dim batch;
  int rank = 0;
  std::array<dft_dim, dft_max_rank> dims{};
  std::array<const dft_descriptor*, dft_max_rank> nodes{};

  /// `count` transforms as a chain of nodes describes them.
  problem(const dft_descriptor& first, direction way, const void* input, void* output,
          void* workspace, index count = 1)
      : in(static_cast<R*>(const_cast<void*>(input))),
        out(static_cast<R*>(output)),
        work(workspace) {
    const element_sizes size = sizes_of(first, way);
    batch = {count, first.input_distance * size.in, first.output_distance * size.out};
    for (const dft_descriptor* node = &first; node; node = node->child) {
      dims[rank] = {node->length0, node->in_stride0 * size.in, node->out_stride0 * size.out};
      nodes[rank++] = node;
    }
  }

  /// Keeps two dimensions, and gives them strides that count elements.
  void restrict_to_plane(element_sizes size, std::array<index, 2> in_strides,
                         std::array<index, 2> out_strides) {
    rank = 2;
    for (int k = 0; k < rank; ++k)
      dims[k] = {dims[k].length, in_strides[k] * size.in, out_strides[k] * size.out};
  }

  /// From one array and layout to another.
  friend problem between(const problem& source, problem target) {
    target.in = source.in;
    target.batch.in_stride = source.batch.in_stride;
    for (int k = 0; k < target.rank; ++k) target.dims[k].in_stride = source.dims[k].in_stride;
    return target;
  }

  /// From the output to the input.
  problem reversed() const {
    problem p = *this;
    std::swap(p.in, p.out);
    std::swap(p.batch.in_stride, p.batch.out_stride);
    for (dft_dim& dim : p.dims) std::swap(dim.in_stride, dim.out_stride);
    return p;
  }

  /// In place on the input: `between(*this, reversed())`, without the second copy.
  problem on_input() const {
    problem p = reversed();
    p.in = in;
    p.batch.in_stride = batch.in_stride;
    for (int k = 0; k < rank; ++k) p.dims[k].in_stride = dims[k].in_stride;
    return p;
  }
  /// In place on the output: `between(reversed(), *this)`.
  problem on_output() const {
    problem p = *this;
    p.in = out;
    p.batch.in_stride = batch.out_stride;
    for (int k = 0; k < rank; ++k) p.dims[k].in_stride = dims[k].out_stride;
    return p;
  }

  /// The vectors along dimension `along` that follow each other in dimension `across`.
  lattice<R> inputs(int along, int across) const {
    return {in, dims[along].in_stride, dims[across].in_stride};
  }
  lattice<R> outputs(int along, int across) const {
    return {out, dims[along].out_stride, dims[across].out_stride};
  }

  /// Calls `body` with each single transform.
  template <class Body>
  dft_status for_each_transform(const Body& body) const {
    return for_each_part({&batch, 1}, rank, body);
  }

  /// Calls `body` with each plane of a single transform.
  template <class Body>
  dft_status for_each_plane(const Body& body) const {
    return for_each_part(std::span(dims).first(rank).subspan(2), 2, body);
  }

  /// Calls `body(count, in, out)` with lattices that cover the vectors along a dimension. Loops
  /// that continue each other are joined, so that the runs are as long as can be.
  template <class Body>
  dft_status for_each_run(int along, const Body& body) const {
    // The nest of `dim_vector_drop_unit` and `dim_vector_merge`, built in one pass: a loop joins
    // the last one kept when it continues it, and a loop of length 1 is left out.
    std::array<dft_dim, dft_max_rank> loops;
    int count = 0;
    const auto add = [&](dft_dim loop) {
      if (loop.length == 1) return;
      dft_dim& last = loops[count - (count > 0)];
      if (count > 0 && loop.in_stride == last.length * last.in_stride &&
          loop.out_stride == last.length * last.out_stride)
        last.length *= loop.length;
      else
        loops[count++] = loop;
    };
    add(batch);
    for (int k = 0; k < rank; ++k)
      if (k != along) add(dims[k]);
    if (count == 0) loops[count++] = batch;
    const dft_dim run = loops[0], axis = dims[along];
    const auto outer = std::span(loops).first(count).subspan(1);
    return walk<R>(outer, in, out, [&](R* from, R* to) {
      return body(run.length, lattice<R>{from, axis.in_stride, run.in_stride},
                  lattice<R>{to, axis.out_stride, run.out_stride});
    });
  }

 private:
  template <class Body>
  dft_status for_each_part(std::span<const dft_dim> loops, int part_rank, const Body& body) const {
    problem part = *this;
    part.batch.length = 1;
    part.rank = part_rank;
    return walk(loops, in, out, [&](R* from, R* to) {
      part.in = from;
      part.out = to;
      return body(part);
    });
  }
};

}  // namespace qel::dft

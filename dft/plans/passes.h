// The one-dimensional passes of which the larger plans are made. Each owns committed descriptors,
// and can be run by many threads at once.
#pragma once

#include "dft/compute/copy.h"
#include "dft/plans/plan.h"

namespace qel::dft::plans {

struct scale_pair {
  double forward = 1, backward = 1;
};

inline scale_pair scales_of(const dft_descriptor& d) { return {d.forward_scale, d.backward_scale}; }

constexpr dft_dim contiguous(index length) { return {length, 1, 1}; }
/// The dimension of a pass that works within the output.
constexpr dft_dim in_output(dft_dim dim) { return {dim.length, dim.out_stride, dim.out_stride}; }

struct pass_shape {
  const char* name = nullptr;
  dft_dim dim;
  dft_dim batch = {1, 0, 0};
  std::int32_t placement = dft_in_place;
  scale_pair scales = {};
  index threads = 1;                     ///< 0 is no limit.
  std::int32_t users = 1;                ///< The parent's user threads, which share the pass too.
  std::int32_t format = dft_cce_format;  ///< Of a real pass; or `dft_perm_format`.
};

dft_status commit_pass(dft_descriptor& sub, const pass_shape& shape);

/// T is the element type of the forward input.
template <class T>
class pass {
 public:
  dft_status build(const pass_shape& shape) {
    sub_ = create_sub_descriptor<T>(shape.dim.length);
    return sub_ ? commit_pass(*sub_, shape) : dft_out_of_memory;
  }

  explicit operator bool() const { return sub_ != nullptr; }
  index threads() const { return sub_->thread_count; }

  dft_status operator()(direction way, const void* in, void* out) const {
    return compute(*sub_, way, in, out);
  }
  dft_status operator()(direction way, void* data) const { return compute(*sub_, way, data, data); }

 private:
  owned_descriptor sub_;
};

/// Adjacent columns where they lie, a bundle at a time. Only the last bundle may be partial.
template <class R>
class column_pass {
 public:
  static constexpr index width = bundle_size<R>;

  dft_status build(pass_shape shape, index columns, const char* tail_name) {
    shape.batch = contiguous(width);
    const dft_status failure = whole_.build(shape);
    if (failure || columns % width == 0) return failure;
    shape.name = tail_name;
    shape.batch = contiguous(columns % width);
    return tail_.build(shape);
  }

  dft_status operator()(direction way, const complex<R>* in, complex<R>* out, range columns) const {
    return for_each_block(columns, width, [&](index first, index count) {
      return (count == width ? whole_ : tail_)(way, in + first, out + first);
    });
  }

 private:
  pass<complex<R>> whole_, tail_;
};

/// Pencils, lines whose points lie far apart, pass through a buffer in blocks. A whole block stays
/// interleaved if the batched kernels serve its length; otherwise its pencils become contiguous.
template <class R>
class pencil_pass {
 public:
  static constexpr index width = 2 * bundle_size<R>;

  /// Without a `block_name`, all pencils become contiguous.
  dft_status build(index length, scale_pair scales, const char* name,
                   const char* block_name = nullptr);

  /// The blocks go in rising order, and each is read before it is written.
  dft_status operator()(direction way, lattice<const R> from, lattice<R> to, range pencils) const;

  /// Transforms one pencil backward, and keeps only the real parts.
  dft_status to_real_parts(const complex<R>* in, index in_stride, R* out, index out_stride) const;

 private:
  index length_ = 0;
  pass<complex<R>> single_, block_;
};

}  // namespace qel::dft::plans

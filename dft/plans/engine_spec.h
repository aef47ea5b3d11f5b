// A record of the transform engine, owned by a plan.
#pragma once

#include <limits>

#include "dft/descriptor/engine.h"

namespace qel::dft::plans {

// Build must succeed before a transform is called. The calls are const and take their work area
// from the caller, so members of a team can share one record, each with its own work_bytes() of
// scratch.
template <class R, prim::form Form = prim::form::interleaved>
class engine_spec {
 public:
  engine_spec() = default;
  // The destructor frees the record, so a copy would free it twice.
  engine_spec(const engine_spec&) = delete;
  ~engine_spec() {
    if (spec_) dft_spec_free(spec_, Form);
  }

  dft_status build(index length, prim::scale_flag flag = prim::scale_flag::none) {
    // Checked before the cast to 32 bits below, which would cut a longer length short.
    if (length > std::numeric_limits<std::int32_t>::max()) return dft_length_too_large;
    const prim::status built = dft_spec_init(&spec_, Form, std::int32_t(length), flag);
    // The status of the init call counts only if it left no record; otherwise the buffer size
    // query decides.
    return status_from_prim(spec_ ? dft_get_bufsize(spec_, Form, &work_bytes_) : built);
  }

  index work_bytes() const { return work_bytes_; }

  dft_status operator()(direction way, const complex<R>* in, complex<R>* out, void* work) const {
    return status_from_prim(dft_transform(way, in, out, spec_, work));
  }
  dft_status operator()(direction way, prim::split<const R> in, prim::split<R> out,
                        void* work) const {
    return status_from_prim(split_dft_transform(way, in, out, spec_, work));
  }
  /// The spectrum is in Perm order.
  dft_status operator()(direction way, const R* in, R* out, void* work) const {
    const auto transform =
        way == direction::forward ? prim::dft_fwd_perm<R> : prim::dft_bwd_perm<R>;
    return status_from_prim(transform(in, out, spec_, work));
  }

 private:
  prim::dft_spec<R>* spec_ = nullptr;
  std::int32_t work_bytes_ = 0;
};

}  // namespace qel::dft::plans

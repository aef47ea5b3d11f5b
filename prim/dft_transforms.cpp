// The transforms of any length: each follows the road of its record, and scales.
#include "prim/codelet_table.h"
#include "prim/dft_spec.h"
#include "prim/mixed/drivers.h"

namespace qel::prim {
namespace {

// Codelets take the factor as an argument and the nested record holds its own, so these two roads
// return at once. The others break out of the switch to be scaled at the end.
template <class R, class Src, class Dst>
void follow_road(direction way, Src src, Dst dst, const dft_spec<R>& spec, const scaling<R>& scale,
                 complex<R>* work) {
  switch (spec.route) {
    case road::codelet: return run_codelet(way, spec.points(), src, dst, scale);
    case road::power_of_two: return complex_fft(way, src, dst, *spec.fft, work);
    case road::mixed_radix: mixed_radix(way, spec.stages, src, dst, work); break;
    case road::scrambled:
      // Only a record of the scrambled form gets this route, and its data are interleaved. Split
      // outputs are no pointer, so the call is not compiled for them.
      if constexpr (std::is_pointer_v<Dst>) scrambled_mixed_radix(way, spec.stages, src, dst);
      break;
    case road::direct:
      with_direction(way, [&](auto sign) { direct_dft<sign>(spec.direct, src, 1, dst); });
      break;
    case road::chirp: spec.chirp.transform(way, src, dst, work); break;
  }
  scale.apply(way, dst, spec.points());
}

// The record is read only inside the callback, which leaves `run_checked` to look at the arguments
// first.
template <class R, class Src, class Dst>
status complex_transform(direction way, form data, Src src, Dst dst, const dft_spec<R>* spec,
                         void* work) {
  return run_checked(spec, data, src, dst, work, [&](complex<R>* area) {
    follow_road(way, src, dst, *spec, spec->scale, area);
  });
}

/// A real length that is odd or has a codelet, to or from Perm order.
template <class R>
void follow_real_road(direction way, const R* src, R* dst, const dft_spec<R>& spec,
                      complex<R>* work) {
  const bool forward = way == direction::forward;
  if (spec.route == road::codelet) return run_codelet(way, spec.length, src, dst, spec.scale);
  // The real stages want real scratch, so the complex work area is passed as its first real part.
  if (spec.route == road::mixed_radix)
    real_mixed_radix(way, spec.stages, src, dst, &work->re);
  else if (spec.route == road::chirp)
    forward ? spec.chirp.real_fwd(src, dst, work) : spec.chirp.real_bwd(src, dst, work);
  else
    forward ? direct_real_fwd(spec.direct, {src}, dst) : direct_real_bwd(spec.direct, src, {dst});
  spec.scale.apply(way, dst, spec.length);
}

// An even length without a codelet or a nested record is read as half as many complex values: 36
// reals run as 18 points.
template <class R>
void real_fwd(const R* src, R* dst, const dft_spec<R>& spec, complex<R>* work) {
  constexpr direction way = direction::forward;
  if (spec.route == road::power_of_two) return real_fft_fwd(src, dst, *spec.fft, work);
  if (!spec.halved) return follow_real_road(way, src, dst, spec, work);
  // The empty scaling keeps the factor out of the road, so that it is applied once, after the
  // post-processing.
  follow_road(way, as_complex(src), as_complex(dst), spec, {}, work);
  // Works in place on the half-length spectrum and leaves the Perm order that `real_transform`
  // expects.
  spec.half_length.post_process(as_complex(dst));
  spec.scale.apply(way, dst, spec.length);
}

template <class R>
void real_bwd(packing order, const R* src, R* dst, const dft_spec<R>& spec, complex<R>* work) {
  constexpr direction way = direction::backward;
  const index n = spec.length;
  // The nested transform takes the packing itself, so nothing is reordered beforehand.
  if (spec.route == road::power_of_two) return real_fft_bwd(order, src, dst, *spec.fft, work);
  if (!spec.halved)
    return follow_real_road(way, in_perm_order(order, src, dst, n), dst, spec, work);
  // Undoes the forward post-processing before the half-length transform. Only the place of the
  // middle value depends on the packing here, so `middle_of` finds it and the source needs no
  // reordering. The result goes to `dst`, and the road then runs in place there.
  spec.half_length.pre_process(src, middle_of(order, src, n), as_complex(dst));
  // `Src` is spelled out because `as_complex(dst)` would deduce a pointer to non-const values, and
  // with it another instance than the forward transform uses.
  follow_road<R, const complex<R>*>(way, as_complex(dst), as_complex(dst), spec, {}, work);
  spec.scale.apply(way, dst, n);
}

template <class R>
status real_transform(direction way, packing order, const R* src, R* dst, const dft_spec<R>* spec,
                      void* work) {
  return run_checked(spec, form::real, src, dst, work, [&](complex<R>* area) {
    // The packing describes the input on the way back, so `real_bwd` takes it and no reordering
    // follows.
    if (way == direction::backward) return real_bwd(order, src, dst, *spec, area);
    real_fwd(src, dst, *spec, area);
    // The forward roads end in Perm order, so one reordering within `dst` serves the three
    // packings.
    reorder_perm(order, dst, spec->length);
  });
}

}  // namespace

// `chirp_plan` calls this on its padded values, with source and destination the same and the
// nested work behind them.
template <class R>
status dft_transform(direction way, const complex<R>* src, complex<R>* dst, const dft_spec<R>* spec,
                     void* work) {
  return complex_transform(way, form::interleaved, src, dst, spec, work);
}

// The order of the spectrum depends on the record: in single precision a length of 1500 stays in
// natural order, while one of 2100 that factors is digit-reversed. Both directions need the same
// record to agree on it.
template <class R>
status dft_scr_transform(direction way, const complex<R>* src, complex<R>* dst,
                         const dft_spec<R>* spec, void* work) {
  return complex_transform(way, form::scrambled, src, dst, spec, work);
}

template <class R>
status split_dft_transform(direction way, split<const R> src, split<R> dst, const dft_spec<R>* spec,
                           void* work) {
  return complex_transform(way, form::split, src, dst, spec, work);
}

template <class R>
status dft_fwd_perm(const R* src, R* dst, const dft_spec<R>* spec, void* work) {
  return real_transform(direction::forward, packing::perm, src, dst, spec, work);
}

template <class R>
status dft_fwd_pack(const R* src, R* dst, const dft_spec<R>* spec, void* work) {
  return real_transform(direction::forward, packing::pack, src, dst, spec, work);
}

template <class R>
status dft_fwd_ccs(const R* src, R* dst, const dft_spec<R>* spec, void* work) {
  return real_transform(direction::forward, packing::ccs, src, dst, spec, work);
}

template <class R>
status dft_bwd_perm(const R* src, R* dst, const dft_spec<R>* spec, void* work) {
  return real_transform(direction::backward, packing::perm, src, dst, spec, work);
}

template <class R>
status dft_bwd_ccs(const R* src, R* dst, const dft_spec<R>* spec, void* work) {
  return real_transform(direction::backward, packing::ccs, src, dst, spec, work);
}

// The templates are defined in this source file, so callers elsewhere, the chirp's header among
// them, rely on the instances made here.
QEL_BOTH_PRECISIONS(dft_transform);
QEL_BOTH_PRECISIONS(dft_scr_transform);
QEL_BOTH_PRECISIONS(split_dft_transform);
QEL_BOTH_PRECISIONS(dft_fwd_perm);
QEL_BOTH_PRECISIONS(dft_fwd_pack);
QEL_BOTH_PRECISIONS(dft_fwd_ccs);
QEL_BOTH_PRECISIONS(dft_bwd_perm);
QEL_BOTH_PRECISIONS(dft_bwd_ccs);

}  // namespace qel::prim

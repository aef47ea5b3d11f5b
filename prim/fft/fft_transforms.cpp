// The power-of-two transforms: by a codelet, by passes of which the first permutes, or by a bit
// reversal and then passes.
#include "prim/codelet_table.h"
#include "prim/fft/large.h"

namespace qel::prim {
namespace {

// For lengths above the codelets and up to max_iterative. The first pass permutes while it moves
// src into chunks, the middle passes work on those in place, and the last one writes dst in its
// own layout.
template <direction Way, class R, class Src, class Dst>
void iterate(Src src, Dst dst, const fft_spec<R>& spec, complex<R>* work) {
  const index n = spec.points;
  chunked<R> home = home_of_chunks(dst, work);
  // The permuting pass reads from all over src while it writes, so in place it would overwrite
  // input that is still to be read. The chunks then go to `work`, where those of a split dst live
  // anyway.
  if constexpr (std::is_pointer_v<Dst>)
    if (src == dst) home = {work};
  permuting_first_pass<Way>(src, home, n, spec.bitrev_table.data());
  later_passes<Way>(home.data, dst, n, n, spec.twiddles.data());
  spec.scale.apply(Way, dst, n);
}

template <class R, class Src, class Dst>
status checked_complex(direction way, form data, Src src, Dst dst, const fft_spec<R>* spec,
                       void* work) {
  return run_checked(spec, data, src, dst, work,
                     [&](complex<R>* area) { complex_fft(way, src, dst, *spec, area); });
}

template <class R>
status checked_real_bwd(packing order, const R* src, R* dst, const fft_spec<R>* spec, void* work) {
  return run_checked(spec, form::real, src, dst, work,
                     [&](complex<R>* area) { real_fft_bwd(order, src, dst, *spec, area); });
}

}  // namespace

// Each path takes the scale once: with the codelet call, at the end of iterate, or in the
// innermost rows of transform_reversed. There, 2^17 points in float are still one run of passes,
// while in double they are split into 256 rows of 512.
template <class R, class Src, class Dst>
void complex_fft(direction way, Src src, Dst dst, const fft_spec<R>& spec, complex<R>* work) {
  const index n = spec.points;
  if (n <= max_complex_codelet<R>) return run_codelet(way, n, src, dst, spec.scale);
  with_direction(way, [&](auto sign) {
    if (n <= max_iterative) return iterate<sign>(src, dst, spec, work);
    // This also works in place, so src == dst needs no test on this path. Here n is above 2^16,
    // well past the 2^14 that bit_reverse requires.
    bit_reverse(src, dst, n);
    transform_reversed<sign>(dst, n, spec, 0, work);
  });
}

template <class R>
void real_fft_fwd(const R* src, R* dst, const fft_spec<R>& spec, complex<R>* work) {
  constexpr direction way = direction::forward;
  if (spec.length <= max_real_codelet<R>)
    return run_codelet(way, spec.length, src, dst, spec.scale);
  // A transform of length / 2 points. It scales before post_process runs, which is harmless
  // because that step is linear and carries the factor through.
  complex_fft(way, as_complex(src), as_complex(dst), spec, work);
  spec.half_length.post_process(as_complex(dst));
}

template <class R>
void real_fft_bwd(packing order, const R* src, R* dst, const fft_spec<R>& spec, complex<R>* work) {
  constexpr direction way = direction::backward;
  const index n = spec.length;
  if (n <= max_real_codelet<R>)
    return run_codelet(way, n, in_perm_order(order, src, dst, n), dst, spec.scale);
  // This leaves 2 Z in dst. Forward and back over h points gains a factor of h, and the 2 turns it
  // into the 2h of the real length.
  spec.half_length.pre_process(src, middle_of(order, src, n), as_complex(dst));
  // Src is spelled out because deduction from dst would make it a pointer to non-const. Being in
  // place, iterate keeps its chunks in `work` here.
  complex_fft<R, const complex<R>*>(way, as_complex(dst), as_complex(dst), spec, work);
}

template <class R>
status fft_transform(direction way, const complex<R>* src, complex<R>* dst, const fft_spec<R>* spec,
                     void* work) {
  return checked_complex(way, form::interleaved, src, dst, spec, work);
}

template <class R>
status split_fft_transform(direction way, split<const R> src, split<R> dst, const fft_spec<R>* spec,
                           void* work) {
  return checked_complex(way, form::split, src, dst, spec, work);
}

template <class R>
status fft_fwd_perm(const R* src, R* dst, const fft_spec<R>* spec, void* work) {
  return run_checked(spec, form::real, src, dst, work,
                     [&](complex<R>* area) { real_fft_fwd(src, dst, *spec, area); });
}

template <class R>
status fft_bwd_perm(const R* src, R* dst, const fft_spec<R>* spec, void* work) {
  return checked_real_bwd(packing::perm, src, dst, spec, work);
}

template <class R>
status fft_bwd_ccs(const R* src, R* dst, const fft_spec<R>* spec, void* work) {
  return checked_real_bwd(packing::ccs, src, dst, spec, work);
}

QEL_BOTH_LAYOUTS(complex_fft);
QEL_BOTH_PRECISIONS(real_fft_fwd);
QEL_BOTH_PRECISIONS(real_fft_bwd);
QEL_BOTH_PRECISIONS(fft_transform);
QEL_BOTH_PRECISIONS(split_fft_transform);
QEL_BOTH_PRECISIONS(fft_fwd_perm);
QEL_BOTH_PRECISIONS(fft_bwd_perm);
QEL_BOTH_PRECISIONS(fft_bwd_ccs);

}  // namespace qel::prim

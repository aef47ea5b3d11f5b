// The passes of the general plan: one transform by the engine, and then the node's scale.
#pragma once

#include <array>
#include <cstring>
#include <utility>

#include "dft/compute/copy.h"
#include "dft/descriptor/descriptor.h"
#include "dft/descriptor/node_specs.h"
#include "prim/codelet_table.h"
#include "prim/kernels/tables.h"

namespace qel::dft {

using prim::kernels::bundle_codelet, prim::kernels::bundle_size,
    prim::kernels::find_complex_codelet;

/// Repacks the spectrum of n values as Perm. `out` may be `in`.
template <class R>
void to_perm(std::int32_t format, index n, const R* in, R* out) {
  const R nyquist = n % 2 == 0 ? in[dft_nyquist_position(format, n)] : 0;
  std::memmove(out + dft_first_pair(dft_perm_format, n), in + dft_first_pair(format, n),
               (n - 1) / 2 * sizeof(complex<R>));
  out[0] = in[0];
  if (n % 2 == 0) out[1] = nyquist;
}

template <class R>
void apply_scale(const dft_descriptor& node, direction way, index reals, void* data) {
  const R factor = committed_scale<R>(node, way);
  if (factor != 1) scale(reals, factor, static_cast<R*>(data));
}

/// For the ordered and for the scrambled form.
template <class R, direction Way, prim::form Data>
dft_status interleaved_pass(const void* in, void* out, const dft_descriptor* node, void* work) {
  constexpr auto engine =
      Data == prim::form::scrambled ? prim::dft_scr_transform<R> : prim::dft_transform<R>;
  const prim::status status = engine(Way, static_cast<const complex<R>*>(in),
                                     static_cast<complex<R>*>(out), spec_of<R>(*node, Data), work);
  apply_scale<R>(*node, Way, 2 * node->length0, out);
  return status_from_prim(status);
}

/// The ordered pass of a length N that the engine gives to a codelet: the same codelet, called
/// without the engine's dispatch, which costs more than the transform of a short line.
template <class R, direction Way, index N>
dft_status codelet_pass(const void* in, void* out, const dft_descriptor* node, void*) {
  static const auto codelet = find_complex_codelet<R>(N, Way).unscaled;
  codelet(static_cast<const complex<R>*>(in), static_cast<complex<R>*>(out));
  apply_scale<R>(*node, Way, 2 * N, out);
  return dft_ok;
}

template <class R, direction Way, index... N>
constexpr std::array<dft_node_pass*, sizeof...(N)> passes_of(std::integer_sequence<index, N...>) {
  return {codelet_pass<R, Way, N + 1>...};
}

/// Slot N - 1 holds the pass of length N.
template <class R, direction Way>
inline constexpr auto codelet_passes =
    passes_of<R, Way>(std::make_integer_sequence<index, prim::max_short_codelet>());

/// The pass of a length whose engine road ends in one codelet: up to 16, and the longer powers of
/// two that have a codelet of their own. Null for any other length.
template <class R, direction Way>
dft_node_pass* find_codelet_pass(index n) {
  if (n >= 1 && n <= prim::max_short_codelet) return codelet_passes<R, Way>[n - 1];
  if (n == 32) return codelet_pass<R, Way, 32>;
  if (n == 64) return codelet_pass<R, Way, 64>;
  if constexpr (prim::max_complex_codelet<R> >= 128)
    if (n == 128) return codelet_pass<R, Way, 128>;
  return nullptr;
}

template <class R, direction Way>
dft_status split_pass(const void* in, void* out, const dft_descriptor* node, void* work) {
  R* const* source = static_cast<R* const*>(in);
  R* const* result = static_cast<R* const*>(out);
  const prim::status status =
      prim::split_dft_transform<R>(Way, {source[0], source[1]}, {result[0], result[1]},
                                   spec_of<R>(*node, prim::form::split), work);
  for (int part : {0, 1}) apply_scale<R>(*node, Way, node->length0, result[part]);
  return status_from_prim(status);
}

template <class R, auto Engine>
dft_status real_engine(const void* in, void* out, const dft_descriptor* node, void* work) {
  return status_from_prim(Engine(static_cast<const R*>(in), static_cast<R*>(out),
                                 spec_of<R>(*node, prim::form::real), work));
}

/// The engine has no such transform of its own.
template <class R>
prim::status real_bwd_pack(const R* in, R* out, const prim::dft_spec<R>* spec, void* work) {
  to_perm(dft_pack_format, prim::dft_length(spec), in, out);
  return prim::dft_bwd_perm(out, out, spec, work);
}

template <class R>
dft_status real_pass_forward(const void* in, void* out, const dft_descriptor* node, void* work) {
  const dft_status status = node->real_engine_forward(in, out, node, work);
  const bool ccs = dft_spectrum_format(node) == dft_ccs_format;
  apply_scale<R>(*node, direction::forward, node->length0 + ccs, out);
  return status;
}

template <class R>
dft_status real_pass_backward(const void* in, void* out, const dft_descriptor* node, void* work) {
  const dft_status status = node->real_engine_backward(in, out, node, work);
  if (node->packed_format == dft_ccs_format && is_in_place(*node))
    static_cast<R*>(out)[node->length0] = 0;
  apply_scale<R>(*node, direction::backward, node->length0, out);
  return status;
}

}  // namespace qel::dft

// Where the plans meet the transform engine.
#pragma once

#include <optional>

#include "prim/prim.h"
#include "qel/dft/descriptor.h"
#include "simd/simd.h"
#include "support/range.h"

namespace qel::dft {

using prim::kernels::direction;

constexpr dft_status status_from_prim(prim::status status) {
  if (status == prim::status::ok) return dft_ok;
  return status == prim::status::out_of_memory ? dft_out_of_memory : dft_internal_error;
}

/// Whether a length is beyond what the plans give to the engine in one piece.
template <class R>
constexpr bool exceeds_engine(index length) {
  constexpr index limit = index{1} << (is_single<R> ? 25 : 24);
  return length > (is_power_of_two(length) ? 4 * limit : limit);
}

/// The flag with which the engine itself applies the scales of a transform of `length`, if any.
inline std::optional<prim::scale_flag> scale_to_prim_flag(const dft_descriptor& d, index length) {
  const auto scales_are = [&](double forward, double backward) {
    return d.forward_scale == forward && d.backward_scale == backward;
  };
  const double inverse = 1 / double(length), inverse_root = 1 / sqrt(double(length));
  if (scales_are(1, 1)) return prim::scale_flag::none;
  if (scales_are(inverse, 1)) return prim::scale_flag::forward;
  if (scales_are(1, inverse)) return prim::scale_flag::backward;
  if (scales_are(inverse_root, inverse_root)) return prim::scale_flag::both;
  return std::nullopt;
}

}  // namespace qel::dft

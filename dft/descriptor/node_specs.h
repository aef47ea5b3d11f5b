// The engine records that a node of the general plan owns, one for each precision and form of data.
#pragma once

#include <algorithm>
#include <array>
#include <utility>

#include "dft/descriptor/engine.h"

namespace qel::dft {

/// In the order of prim::form.
template <class R>
constexpr auto spec_field(prim::form data) {
  using D = dft_descriptor;
  constexpr std::array singles{&D::spec_c, &D::spec_c_split, &D::spec_s_real, &D::spec_c_scrambled};
  constexpr std::array doubles{&D::spec_z, &D::spec_z_split, &D::spec_d_real, &D::spec_z_scrambled};
  return (is_single<R> ? singles : doubles)[int(data)];
}

template <class R>
prim::dft_spec<R>* spec_of(const dft_descriptor& node, prim::form data) {
  return static_cast<prim::dft_spec<R>*>(node.*spec_field<R>(data));
}

/// The record is unscaled, so that it serves any scales; the passes apply them.
template <class R>
dft_status add_spec(dft_descriptor& node, prim::form data) {
  if (exceeds_engine<R>(node.length0)) return dft_length_too_large;
  prim::dft_spec<R>* spec = nullptr;
  std::int32_t bytes = 0;
  prim::status status = prim::dft_spec_init(&spec, data, node.length0, prim::scale_flag::none);
  if (status == prim::status::ok) status = prim::dft_get_bufsize(spec, data, &bytes);
  node.*spec_field<R>(data) = spec;
  node.node_uses_engine = 1;
  node.node_work_size = std::max<std::uint64_t>(node.node_work_size, bytes);
  return status_from_prim(status);
}

template <class R>
void free_specs(dft_descriptor& node) {
  using enum prim::form;
  for (const prim::form data : {interleaved, split, real, scrambled}) {
    if (auto* spec = spec_of<R>(node, data)) prim::dft_spec_free(spec, data);
    node.*spec_field<R>(data) = nullptr;
  }
}

}  // namespace qel::dft

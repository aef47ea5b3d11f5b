// The record of a transform of any length: the road that its init chose, and that road's tables.
#pragma once

#include "prim/chirp.h"
#include "prim/fft/fft_spec.h"
#include "prim/mixed/stages.h"

namespace qel::prim {

enum class road { codelet, power_of_two, mixed_radix, scrambled, direct, chirp };

template <class R>
struct dft_spec : record_header<R> {
  static constexpr std::int32_t kind_of(form data) {
    if (data == form::scrambled) return is_single<R> ? 0x434D414A : 0x434D414B;
    return (is_single<R> ? 13 : 16) + int(data);
  }

  /// Set for an even real length whose road is that of the complex transform of half the length.
  bool halved = false;
  half_length_tables<R> half_length;

  road route = road::codelet;
  owned<fft_spec<R>> fft;
  stage_plan<R> stages;
  dft_matrix<R> direct;
  block<complex<R>> direct_table;
  chirp_plan<R> chirp;

  /// The length that the road transforms.
  index points() const { return halved ? this->length / 2 : this->length; }
};

}  // namespace qel::prim

#include "qel/dft/legacy.h"

#include "dft/descriptor/candidate.h"
#include "dft/descriptor/descriptor.h"

namespace {

void set_options(dft_legacy_descriptor& first, int32_t precision, int32_t domain) {
  qel::dft::set_default_configuration(first);
  first.forward_domain = domain;
  first.precision = precision;
  first.core_settings[0] = first.core_settings[1] = 1;
}

void set_dimensions(dft_legacy_descriptor* records, int32_t rank, const int64_t* lengths) {
  uint64_t product = 1, complex_product = 1;
  for (int k = 0; k < rank; ++k) {
    dft_legacy_descriptor& record = records[k];
    record.magic = dft_magic;
    record.rank = rank;
    record.dimension = k;
    record.length = lengths[k];
    record.complex_length = k == 0 ? lengths[k] / 2 + 1 : lengths[k];
    record.in_stride = record.out_stride = product;
    record.length_product = product *= record.length;
    record.complex_length_product = complex_product *= record.complex_length;
    record.forward_scale_d = record.backward_scale_d = 1;
    record.forward_scale_s = record.backward_scale_s = 1;
    record.previous = k > 0 ? &record - 1 : nullptr;
    record.next = k < rank - 1 ? &record + 1 : nullptr;
  }
  records->length_product = product;
  records->complex_length_product = complex_product;
}

}  // namespace

dft_status qel_dft_avx512_kor_create_descriptor_md(dft_legacy_descriptor** out, int32_t precision,
                                                   int32_t domain, int32_t rank,
                                                   const int64_t* lengths) {
  if (rank < 1) return dft_invalid_configuration;
  if (domain == dft_real_domain && rank > 3) return dft_unimplemented;
  auto* records = static_cast<dft_legacy_descriptor*>(qel_serv_calloc(rank, sizeof **out, 16));
  if (!records) return dft_out_of_memory;
  set_options(*records, precision, domain);
  set_dimensions(records, rank, lengths);
  *out = records;
  return dft_ok;
}

int32_t qel_dft_avx512_kor_determine_nioargs(const dft_legacy_descriptor* d) {
  const bool split = d->forward_domain == dft_complex_domain && d->complex_storage == dft_real_real;
  return qel::dft::io_arg_count(d->placement != dft_not_in_place, split);
}

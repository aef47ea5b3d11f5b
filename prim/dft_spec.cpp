/*
 * Makes, frees and sizes the record of a transform of any length. The init describes the record
 * first and then hands it to `build`, which leaves short lengths to codelets, nests a record for
 * powers of two and sends the rest to `choose_road`. That one tries to factor the length, then
 * sums directly if it is short enough, and falls back on the chirp. The road and its work size
 * stay in the record, where the transforms and `dft_get_bufsize` read them.
 */
#include "prim/dft_spec.h"

#include "prim/codelet_table.h"

namespace qel::prim {
namespace {

/// From this length on, a scrambled record that factors leaves its spectrum in digit-reversed
/// order.
template <class R>
constexpr index scrambled_from = is_single<R> ? 2000 : 5000;

// The flag goes to the nested record, which then scales by itself; `follow_road` and the real
// transforms return from this road without scaling again.
template <class R>
status nest_fft(dft_spec<R>& spec, form data, scale_flag flag) {
  // Overwriting `data` makes both the nested init and the size query below name the same form.
  if (data == form::scrambled) data = form::interleaved;
  fft_spec<R>* nested = nullptr;
  const status result = fft_spec_init(&nested, data, log2_of(spec.length), flag, spec.hint);
  spec.route = road::power_of_two;
  spec.fft.reset(nested);
  return nested ? fft_get_bufsize(nested, data, &spec.work_size) : result;
}

template <class R>
stage_use use_of_stages(const dft_spec<R>& spec, form data) {
  if (data == form::real && !spec.halved) return stage_use::real;
  const bool scrambles = data == form::scrambled && spec.length >= scrambled_from<R>;
  return scrambles ? stage_use::scrambled : stage_use::natural;
}

template <class R>
std::optional<factors> factorize(index n, form data, stage_use use) {
  // Real data with natural use is a halved length, so n is the half here: a length of 60 gives 30
  // and may prefer, one of 90 gives 45 and goes to trial division.
  const bool may_prefer =
      use == stage_use::natural && data != form::split && (data != form::real || n % 2 == 0);
  const auto preferred = may_prefer ? preferred_factors(n, is_single<R>) : std::nullopt;
  return preferred ? preferred : trial_division(n);
}

/// The road of a length that is neither short nor a power of two.
template <class R>
status choose_road(dft_spec<R>& spec, form data) {
  // Made for the full length even when the road runs at half of it, because the half-length tables
  // draw on them too.
  const unit_roots roots(spec.length);
  if (!roots) return status::out_of_memory;
  spec.halved = data == form::real && spec.length % 2 == 0;
  if (spec.halved && !spec.half_length.build(roots)) return status::out_of_memory;
  const index n = spec.points();
  // Half of an even length may fit a codelet, as 22 gives 11, and the route then keeps its
  // default.
  if (n <= max_short_codelet) return status::ok;

  const stage_use use = use_of_stages(spec, data);
  if (const auto radices = factorize<R>(n, data, use)) {
    spec.route = use == stage_use::scrambled ? road::scrambled : road::mixed_radix;
    if (!spec.stages.build(*radices, use, roots)) return status::out_of_memory;
    spec.work_size = spec.stages.work_size;
    return status::ok;
  }
  const bool real = use == stage_use::real;
  // The same limits size the stack arrays in `direct_dft` and `sum_real_pairs`, so no longer n may
  // take this road.
  if (n <= (real ? max_real_direct : max_direct)) {
    spec.route = road::direct;
    spec.work_size = n * (real ? sizeof(R) : sizeof(complex<R>)) + alignment_slack;
    return spec.direct.build(n, roots, spec.direct_table) ? status::ok : status::out_of_memory;
  }
  // The chirp pads to 2n - 1 values or more, hence the bound on 2n. A halved length passes, since
  // its 2n is the length that `build` has already checked.
  if (2 * n >= index{1} << max_order<R>) return status::bad_length;
  spec.route = road::chirp;
  const status result = spec.chirp.build(n);
  if (result == status::ok) spec.work_size = spec.chirp.work_size();
  return result;
}

template <class R>
status build(dft_spec<R>& spec, form data, scale_flag flag) {
  if (spec.length <= max_short_codelet) return status::ok;
  if (std::has_single_bit(unsigned(spec.length))) return nest_fft(spec, data, flag);
  return spec.length < 1 << max_order<R> ? choose_road(spec, data) : status::bad_length;
}

}  // namespace

template <class R>
status dft_spec_init(dft_spec<R>** result, form data, std::int32_t length, scale_flag flag,
                     std::int32_t hint) {
  if (!result) return status::null_pointer;
  if (length < 1) return status::bad_length;
  auto spec = make_record<dft_spec<R>>();
  if (!spec) return status::out_of_memory;
  if (!is_valid(flag)) return status::bad_scale_flag;
  spec->describe(spec->kind_of(data), length, flag, hint);
  return publish(build(*spec, data, flag), spec, result);
}

template <class R>
status dft_spec_free(dft_spec<R>* spec, form data) {
  return free_record(spec, data);
}

template <class R>
status dft_get_bufsize(const dft_spec<R>* spec, form data, std::int32_t* bytes) {
  const status checked = bytes ? check_record(spec, data) : status::null_pointer;
  if (checked == status::ok) *bytes = spec->work_size;
  return checked;
}

template <class R>
std::int32_t dft_length(const dft_spec<R>* spec) {
  return spec->length;
}

QEL_BOTH_PRECISIONS(dft_spec_init);
QEL_BOTH_PRECISIONS(dft_spec_free);
QEL_BOTH_PRECISIONS(dft_get_bufsize);
QEL_BOTH_PRECISIONS(dft_length);

}  // namespace qel::prim

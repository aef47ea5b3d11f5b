/*
 * Builds, frees and sizes the record that the power-of-two transforms read. The length decides
 * what fft_spec_init has built: no tables for a codelet, otherwise twiddles, joined by reversed
 * indices up to max_iterative points and by large levels above max_unsplit. The roots behind the
 * twiddles are one set of order spec.length, so a builder of twiddles turns its own n into a step
 * through that set.
 */
#include "prim/fft/fft_spec.h"

#include "prim/codelet_table.h"
#include "prim/fft/passes.h"

namespace qel::prim {
namespace {

/// An order above this is refused before the scaling flag is looked at.
constexpr unsigned max_representable_order = 30;

// Meant for n above max_unsplit: orders from 18 in float, and 17 to 26 in double, which is the
// span of the array. Two levels are enough for these: order 26 in double gives 2^9 rows of 2^17
// points, and those split into 2^8 rows of 2^9.
template <class R>
constexpr index rows_of_large(index n) {
  constexpr int first_order = 17, in_double[] = {8, 9, 9, 9, 8, 8, 9, 9, 9, 9};
  const int order = log2_of(n);
  return 1 << (is_single<R> ? (order == 18 ? 8 : 10) : in_double[order - first_order]);
}

// Each builder gives false if memory is refused.

template <class R>
bool build_twiddles(block<complex<R>>& table, index n, const unit_roots& roots) {
  constexpr int size = chunk_size<R>;
  // The passes lie end to end: radix R at stride s fills entries s - size up to R s - size, where
  // the next longer pass begins. With chunks of 16 and n = 1024, stride 16 fills 0 to 111 and
  // stride 128 fills 112 to 1007, so n - size entries are used.
  if (!reserve(table, n - size)) return false;
  for (; n > size; n /= last_radix<R>(n)) {
    const index radix = last_radix<R>(n), stride = n / radix, step = roots.size() / n;
    R* parts = &table[stride - size].re;
    for (index first = 0; first < stride; first += size)
      for (index m = 1; m < radix; ++m, parts += 2 * size)
        for (int p = 0; p < size; ++p)
          set_value(split<R>{parts, parts + size}, p, roots.at<R>(m * (first + p) * step));
  }
  return true;
}

bool build_bitrev_table(block<std::int32_t>& table, index count) {
  if (!reserve(table, count)) return false;
  for (index i = 0; i < count; ++i) table[i] = reverse_bits(i, log2_of(count));
  return true;
}

template <class R>
bool build_level(large_level<R>& level, index n, const unit_roots& roots) {
  const index rows = level.rows = rows_of_large<R>(n), step = roots.size() / n;
  if (!build_twiddles(level.outer_twiddles, rows, roots) || !reserve(level.combine, n))
    return false;
  complex<R>* entry = level.combine.data();
  for (index first = 0; first < n / rows; first += lanes<R>)
    for (index i = 0; i < rows; ++i) {
      // Row i of bit-reversed data belongs to residue reverse(i). Among 256 rows, row 1 therefore
      // advances by 128 n-th roots per column.
      const index row_step = reverse_bits(i, log2_of(rows)) * step;
      for (index t = first; t < first + lanes<R>; ++t) *entry++ = roots.at<R>(row_step * t);
    }
  return true;
}

template <class R>
bool build_complex_tables(fft_spec<R>& spec, const unit_roots& roots) {
  index n = spec.points, column_work = 0;
  if (n <= max_complex_codelet<R>) return true;
  if (n <= max_iterative && !build_bitrev_table(spec.bitrev_table, n / chunk_size<R> / lanes<R>))
    return false;
  for (large_level<R>* level = spec.levels.data(); n > max_unsplit<R>; n /= level++->rows) {
    if (!build_level(*level, n, roots)) return false;
    column_work = max(column_work, level->rows * lanes<R>);
  }
  // The rows of a level are finished before its columns are gathered, so both uses share one area,
  // sized for the larger.
  spec.work_size = max(n, column_work) * sizeof(complex<R>);
  return build_twiddles(spec.twiddles, n, roots);
}

template <class R>
bool build_tables(fft_spec<R>& spec, bool real) {
  spec.points = real ? spec.length / 2 : spec.length;
  if (spec.length <= (real ? max_real_codelet<R> : max_complex_codelet<R>)) return true;
  const unit_roots roots(spec.length);
  return roots && build_complex_tables(spec, roots) && (!real || spec.half_length.build(roots));
}

}  // namespace

template <class R>
status fft_spec_init(fft_spec<R>** result, form data, std::int32_t order, scale_flag flag,
                     std::int32_t hint) {
  if (!result) return status::null_pointer;
  // As unsigned, a negative order is huge and is refused here too. An order between the two limits
  // reports a bad flag first.
  if (unsigned(order) > max_representable_order) return status::bad_order;
  if (!is_valid(flag)) return status::bad_scale_flag;
  if (order > max_order<R>) return status::bad_order;
  auto spec = make_record<fft_spec<R>>();
  if (!spec) return status::out_of_memory;
  spec->describe(spec->kind_of(data), 1 << order, flag, hint);
  const bool built = build_tables(*spec, data == form::real);
  return publish(built ? status::ok : status::out_of_memory, spec, result);
}

template <class R>
status fft_spec_free(fft_spec<R>* spec, form data) {
  return free_record(spec, data);
}

template <class R>
status fft_get_bufsize(const fft_spec<R>* spec, form data, std::int32_t* bytes) {
  const status checked = bytes ? check_record(spec, data) : status::null_pointer;
  if (checked == status::ok) *bytes = spec->work_size > 0 ? spec->work_size + alignment_slack : 0;
  return checked;
}

QEL_BOTH_PRECISIONS(fft_spec_init);
QEL_BOTH_PRECISIONS(fft_spec_free);
QEL_BOTH_PRECISIONS(fft_get_bufsize);

}  // namespace qel::prim

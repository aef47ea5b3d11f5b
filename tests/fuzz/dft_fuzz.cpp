// Complex and real descriptors of rank 1 to 3, configured from the input with any strides,
// distances, counts and placement, and for real data any of the four forms of the spectrum;
// committed, and computed over arrays that end where the layout does. A commit that answers 0
// makes a plan that stays inside the layout, leaves every other element alone, and transforms as
// the naive sum does wherever the layout gives each result a place of its own. Between the commit
// and the compute the input may change the batch or the threads, which the plan ignores; release
// the plan, which the core then refuses; or copy the descriptor and commit the copy, which leaves
// the original's plan alone. What the input leaves over goes to the texts that take a size.
#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/control.h"
#include "dft/descriptor/descriptor.h"
#include "qel/core/dft.h"
#include "qel/core/dfti.h"
#include "qel/dft.h"
#include "tests/fuzz/entry.h"
#include "tests/fuzz/input.h"

namespace qel::fuzz {
namespace {

/// Offset, one stride per dimension, and the distance between transforms.
struct layout {
  std::int64_t offset = 0;
  std::vector<std::int64_t> strides;
  std::int64_t distance = 0;
};

/// The positions of each element, transform by transform, with dimension 0 fastest; empty if one
/// falls outside [0, limit).
std::vector<std::int64_t> positions(const std::vector<std::int64_t>& lengths, std::int64_t count,
                                    const layout& at, std::int64_t limit) {
  std::vector<std::int64_t> all;
  std::int64_t volume = count;
  for (const std::int64_t n : lengths) volume *= n;
  all.reserve(volume);
  for (std::int64_t e = 0; e < volume; ++e) {
    __int128 p = at.offset, rest = e;
    for (std::size_t d = 0; d < lengths.size(); ++d)
      p += __int128(rest % lengths[d]) * at.strides[d], rest /= lengths[d];
    p += rest * __int128(at.distance);
    if (p < 0 || p >= limit) return {};
    all.push_back(std::int64_t(p));
  }
  return all;
}

bool distinct(std::vector<std::int64_t> p) {
  std::sort(p.begin(), p.end());
  return std::adjacent_find(p.begin(), p.end()) == p.end();
}

/// The mutations of a layout: each a setter's call, or an option written directly.
void mutate(input& in, layout (&sides)[2], std::int64_t& count, int rank,
            const dft_descriptor_methods& m, dft_descriptor* d) {
  for (int k = int(in.between(0, 6)); k > 0; --k) {
    layout& side = sides[in.flag()];
    switch (in.between(0, 4)) {
      case 0: side.offset = in.size_or_odd(0, 40); break;
      case 1: side.strides[in.between(0, rank - 1)] = in.size_or_odd(-12, 24); break;
      case 2: side.distance = in.size_or_odd(-300, 300); break;
      case 3: count = in.size_or_odd(1, 4); break;
      default: m.set_thread_limit(d, in.between(0, 3)); break;
    }
  }
}

/// Sets the input's layout, the output's unless it is left as created, the count and the
/// placement, and commits. Whether the descriptor committed, having answered a documented status.
bool commit(const layout (&sides)[2], bool with_output, std::int64_t count, bool in_place,
            const dft_descriptor_methods& m, dft_descriptor* d) {
  for (int s = 0; s < (with_output ? 2 : 1); ++s) {
    std::vector<std::int64_t> all{sides[s].offset};
    all.insert(all.end(), sides[s].strides.begin(), sides[s].strides.end());
    (s ? m.set_output_strides : m.set_input_strides)(d, all.data());
    (s ? m.set_output_distance : m.set_input_distance)(d, sides[s].distance);
  }
  m.set_transform_count(d, count);
  d->placement = in_place ? dft_in_place : dft_not_in_place;
  const dft_status status = m.commit(d);
  check(among<dft_status>(
            status, {dft_ok, dft_out_of_memory, dft_invalid_configuration,
                     dft_inconsistent_configuration, dft_unimplemented, dft_length_too_large}),
        "commit answers a status", status);
  if (status != dft_ok) return false;
  check(d->compute_forward && d->compute_backward, "a committed descriptor can compute");
  return true;
}

/// What may happen between a commit and a compute. The setters of the batch and of the thread
/// limit leave the plan standing, and the compute keeps to the layout that was committed; so does
/// a recommit, which takes the committed layout as it stands. New strides, a new scale or a new
/// value of an option set through the core release the plan, which the core's entries then
/// refuse, until a commit of the same configuration. A
/// copy, changed and committed on its own, leaves the plan of its original alone. The arrays are
/// those of the committed layout: where a compute reaches past it, the sanitizer reports.
template <class Commit>
bool between_calls(input& in, bool forward, const std::int64_t count,
                   const std::vector<void*>& arrays, const std::vector<std::size_t>& bytes,
                   const dft_descriptor_methods& m, dft_descriptor* d, dft::owned_descriptor& copy,
                   Commit&& commit_again) {
  switch (in.between(0, 4)) {
    case 1:
    case 2: {
      for (int k = int(in.between(1, 4)); k > 0; --k) switch (in.between(0, 3)) {
          case 0: m.set_transform_count(d, in.size_or_odd(0, 8)); break;
          case 1: m.set_input_distance(d, in.size_or_odd(-300, 300)); break;
          case 2: m.set_output_distance(d, in.size_or_odd(-300, 300)); break;
          default: m.set_thread_limit(d, in.between(0, 4)); break;
        }
      check(d->compute_forward && d->compute_backward,
            "the setters of the batch and of the threads leave the plan standing");
      if (in.flag()) {
        const dft_status status = m.recommit(d);
        check(among<dft_status>(status, {dft_ok, dft_out_of_memory}),
              "a recommit of a committed layout answers 0", status);
        if (status != dft_ok) return false;
      }
      return true;
    }
    case 3: {
      const std::int64_t change = in.between(0, 2);
      if (change == 0) {
        std::vector<std::int64_t> strides(std::size_t(d->rank) + 1);
        m.get_input_strides(d, strides.data());
        m.set_input_strides(d, strides.data());
      } else if (change == 1) {
        m.set_scale(d, 2, in.flag() ? dft_forward_scale : dft_backward_scale);
        m.set_scale(d, 1, dft_forward_scale), m.set_scale(d, 1, dft_backward_scale);
      } else {
        // Through the core: a new value of an option, set back before the next commit.
        const std::int32_t placement = d->placement;
        const std::int32_t other = placement == dft_in_place ? dft_not_in_place : dft_in_place;
        check(qel_dft_dftisetvalue(d, dfti_placement, int(other)) == dft_ok,
              "the core sets a placement");
        check(qel_dft_dftisetvalue(d, dfti_placement, int(placement)) == dft_ok,
              "the core sets a placement");
      }
      check(!d->compute_forward && !d->compute_backward && d->commit_status != dft_committed,
            "new strides, scales or options release the plan");
      std::vector<std::vector<char>> kept;
      for (std::size_t k = 0; k < arrays.size(); ++k)
        kept.emplace_back(static_cast<char*>(arrays[k]), static_cast<char*>(arrays[k]) + bytes[k]);
      void* const second = arrays.size() > 1 ? arrays[1] : arrays[0];
      const dft_status refused = in.flag() ? qel_dft_dfticomputeforward(d, arrays[0], second)
                                           : qel_dft_dfticomputebackward(d, arrays[0], second);
      check(refused == dft_inconsistent_configuration, "the core refuses a released plan", refused);
      for (std::size_t k = 0; k < arrays.size(); ++k)
        check(std::memcmp(kept[k].data(), arrays[k], bytes[k]) == 0,
              "a refused compute leaves its arrays alone");
      const dft_status again = commit_again();
      check(among<dft_status>(again, {dft_ok, dft_out_of_memory}),
            "a configuration that committed commits again", again);
      return again == dft_ok;
    }
    case 4: {
      dft_descriptor* made = nullptr;
      const dft_status status = m.copy(d, &made);
      check(among<dft_status>(status, {dft_ok, dft_out_of_memory}), "a copy answers a status");
      if (status != dft_ok) return true;
      copy.reset(made);
      check(!made->compute_forward && !made->compute_backward && made->commit_status == 0,
            "a copy has no plan");
      if (in.flag()) m.set_transform_count(made, in.between(1, count));
      if (in.flag()) m.set_thread_limit(made, in.between(0, 4));
      if (m.commit(made) != dft_ok) return true;
      // The copy runs in the same direction over copies of the arrays, which its layout fits.
      std::vector<std::vector<char>> scratch;
      for (std::size_t k = 0; k < arrays.size(); ++k)
        scratch.emplace_back(static_cast<char*>(arrays[k]),
                             static_cast<char*>(arrays[k]) + bytes[k]);
      void* const first = scratch[0].data();
      void* const second = scratch.size() > 1 ? scratch[1].data() : nullptr;
      const dft_status computed = (forward ? made->compute_forward : made->compute_backward)(
          made, first, second, nullptr, nullptr);
      check(
          among<dft_status>(computed, {dft_ok, dft_out_of_memory, dft_inconsistent_configuration}),
          "a copy computes", computed);
      if (in.flag()) copy.reset();
      return true;
    }
    default: return true;
  }
}

/// A committed batch of no transforms, or of a negative number, touches nothing: it runs over
/// arrays of one element, which it must leave as they were.
template <class R>
void compute_nothing(input& in, const dft_descriptor* d) {
  R x[2] = {R(3), R(-3)}, y[2] = {R(5), R(-5)};
  dft_compute* compute = in.flag() ? d->compute_forward : d->compute_backward;
  const dft_status status = compute(d, x, y, nullptr, nullptr);
  check(among<dft_status>(status, {dft_ok, dft_out_of_memory, dft_inconsistent_configuration}),
        "an empty batch answers a status", status);
  check(x[0] == R(3) && x[1] == R(-3) && y[0] == R(5) && y[1] == R(-5),
        "an empty batch writes nothing", status);
}

template <class R>
void transform(input& in, dft_creator_md* create) {
  using C = std::complex<R>;
  const int rank = int(in.between(1, 3));
  std::vector<std::int64_t> lengths(rank);
  for (auto& n : lengths) n = rank == 1 ? in.between(1, 80) : in.between(1, 9);
  dft_descriptor* created = nullptr;
  if (create(&created, rank, lengths.data()) != dft_ok) return;
  qel_dft_fill_env(created->env);
  const dft::owned_descriptor d(created);
  const dft_descriptor_methods& m = *d->methods;

  const bool in_place = in.flag();
  std::int64_t count = 1;
  layout sides[2];
  std::int64_t volume = 1;
  for (const std::int64_t n : lengths) volume *= n;
  for (layout& side : sides) {
    std::int64_t dense = 1;
    for (const std::int64_t n : lengths) side.strides.push_back(dense), dense *= n;
    side.distance = dense;
  }
  // The mutations: each a setter's call, or an option written directly.
  mutate(in, sides, count, rank, m, d.get());
  if (in_place) sides[1] = sides[0];
  if (!commit(sides, true, count, in_place, m, d.get())) return;

  // Arrays that end at the last element of the layout, so that one element more is a report.
  constexpr std::int64_t most = 1 << 16;
  if (count < 1) return compute_nothing<R>(in, d.get());
  if (count > 64 || volume * count > most) return;
  std::vector<std::int64_t> at[2];
  std::int64_t ends[2] = {0, 0};
  for (int s = 0; s < 2; ++s) {
    at[s] = positions(lengths, count, in_place ? sides[0] : sides[s], most);
    if (at[s].empty()) return;  // A layout below the array's start, or huge: the caller's fault.
    ends[s] = *std::max_element(at[s].begin(), at[s].end()) + 1;
  }
  if (in_place) ends[0] = ends[1] = std::max(ends[0], ends[1]);
  std::vector<C> x(ends[0]);
  for (C& v : x) v = {R(in.unit()), R(in.unit())};
  std::vector<C> y(in_place ? 0 : ends[1], C(R(7), R(-7)));
  const std::vector<C> x0 = x;
  const bool forward = in.flag();
  dft::owned_descriptor copy;
  {
    std::vector<void*> arrays{x.data()};
    std::vector<std::size_t> bytes{x.size() * sizeof(C)};
    if (!in_place) arrays.push_back(y.data()), bytes.push_back(y.size() * sizeof(C));
    const auto again = [&] { return m.commit(d.get()); };
    if (!between_calls(in, forward, count, arrays, bytes, m, d.get(), copy, again)) return;
  }
  dft_compute* compute = forward ? d->compute_forward : d->compute_backward;
  const dft_status computed = in_place ? compute(d.get(), x.data(), nullptr, nullptr, nullptr)
                                       : compute(d.get(), x.data(), y.data(), nullptr, nullptr);
  check(among<dft_status>(computed, {dft_ok, dft_out_of_memory}), "compute answers a status",
        computed);
  // The naive sums cost volume^2 count terms: past a bound only the layout is checked.
  if (computed != dft_ok || !distinct(at[1]) || volume * volume * count > 40000) return;
  if (in_place && !distinct(at[0])) return;

  // The naive transform, in long double, element by element of each transform.
  std::vector<C>& out = in_place ? x : y;
  std::vector<bool> written(out.size());
  const long double sign = forward ? -1 : 1, pi = std::acos(-1.0L);
  long double norm = 0;
  for (const std::int64_t p : at[0]) norm += std::abs(std::complex<long double>(x0[p]));
  const long double tolerance =
      (sizeof(R) == 4 ? 2e-5L : 1e-12L) * (norm + 1) * std::log2((long double)volume + 1) + 1e-30L;
  for (std::int64_t t = 0; t < count; ++t)
    for (std::int64_t k = 0; k < volume; ++k) {
      std::complex<long double> sum = 0;
      for (std::int64_t j = 0; j < volume; ++j) {
        long double phase = 0;
        std::int64_t jr = j, kr = k;
        for (const std::int64_t n : lengths)
          phase += (long double)(jr % n * (kr % n) % n) / n, jr /= n, kr /= n;
        const std::complex<long double> w(std::cos(2 * pi * phase),
                                          sign * std::sin(2 * pi * phase));
        sum += std::complex<long double>(x0[at[0][t * volume + j]]) * w;
      }
      const std::int64_t p = at[1][t * volume + k];
      written[p] = true;
      const std::complex<long double> got(out[p]);
      if (!(std::abs(got - sum) <= tolerance)) fail("the transform matches the naive sum", p);
    }
  const C untouched(R(7), R(-7));
  for (std::size_t p = 0; p < out.size(); ++p)
    if (!written[p] && std::memcmp(&out[p], in_place ? &x0[p] : &untouched, sizeof(C)) != 0)
      fail("elements outside the output layout stay as they were", std::int64_t(p));
  if (!in_place && !(d->option_bits & dft_destroy_input))
    check(std::memcmp(x.data(), x0.data(), x.size() * sizeof(C)) == 0,
          "a transform out of place leaves its input alone");
}

// Real descriptors.

/// The four forms of a real transform's spectrum: three packed among reals, and the half of the
/// complex values.
enum class spectrum_form { ccs, pack, perm, cce };

/// What a position of a packed line of n reals holds: a frequency, and its real or imaginary part.
struct coefficient {
  std::int64_t frequency;
  bool imaginary;
};

coefficient packed_at(spectrum_form form, std::int64_t n, std::int64_t position) {
  if (form == spectrum_form::ccs) return {position / 2, position % 2 == 1};
  if (position == 0) return {0, false};
  if (form == spectrum_form::pack || n % 2 == 1) return {(position + 1) / 2, position % 2 == 0};
  return position == 1 ? coefficient{n / 2, false} : coefficient{position / 2, position % 2 == 1};
}

using wide = std::complex<long double>;

/// The real in a column and a row of a packed spectrum of at most two dimensions, if it holds one.
/// `spectrum` is the whole complex spectrum, dimension 0 fastest. The columns of X0 and X(n/2) are
/// real, and are packed along dimension 1 in turn.
std::optional<long double> packed_value(spectrum_form form, std::int64_t n, std::int64_t height,
                                        const wide* spectrum, std::int64_t column,
                                        std::int64_t row) {
  const auto part = [&](std::int64_t k, coefficient at) {
    const wide value = spectrum[k + n * at.frequency];
    return at.imaginary ? value.imag() : value.real();
  };
  const auto [k, imaginary] = packed_at(form, n, column);
  if ((k == 0 || 2 * k == n) && !imaginary) return part(k, packed_at(form, height, row));
  if (row >= height) return std::nullopt;
  return k == 0 || 2 * k == n ? (imaginary ? 0 : part(k, {0, false})) : part(k, {row, imaginary});
}

/// A real of an array and the value that it holds.
struct slot {
  std::int64_t position;
  long double value;
};

bool distinct(const std::vector<slot>& slots) {
  std::vector<std::int64_t> p;
  for (const slot& s : slots) p.push_back(s.position);
  return distinct(std::move(p));
}

/// A long line reaches the plans of long real transforms; its results go unchecked, but not where
/// it writes.
template <class R>
void real_transform(input& in, dft_creator_md* create, bool long_line) {
  const int rank = int(in.between(1, 3));
  std::vector<std::int64_t> lengths(rank);
  for (auto& n : lengths)
    n = rank > 1 ? in.between(1, 9) : long_line ? in.between(81, 9000) : in.between(1, 80);
  dft_descriptor* created = nullptr;
  if (create(&created, rank, lengths.data()) != dft_ok) return;
  qel_dft_fill_env(created->env);
  const dft::owned_descriptor d(created);
  const dft_descriptor_methods& m = *d->methods;

  const auto form = spectrum_form(in.between(0, 3));
  const bool cce = form == spectrum_form::cce, in_place = in.flag(), forward = in.flag();
  if (cce)
    d->conjugate_even_storage = dft_complex_complex;
  else
    d->packed_format = dft_ccs_format + int(form);
  // The spectrum's elements along each dimension, and their size in reals.
  std::vector<std::int64_t> signal = lengths, spectrum = lengths;
  if (cce) spectrum[0] = lengths[0] / 2 + 1;
  if (form == spectrum_form::ccs)
    for (std::int64_t& n : spectrum) n = n / 2 * 2 + 2;
  const int spectrum_reals = cce ? 2 : 1;
  std::int64_t volume = 1;
  for (const std::int64_t n : lengths) volume *= n;

  // The sides as the descriptor sees them: its input and its output.
  const std::vector<std::int64_t>* extents[2] = {forward ? &signal : &spectrum,
                                                 forward ? &spectrum : &signal};
  std::int64_t count = 1;
  layout sides[2];
  for (int s = 0; s < 2; ++s) {
    std::int64_t dense = 1;
    for (const std::int64_t n : *extents[s]) sides[s].strides.push_back(dense), dense *= n;
    sides[s].distance = dense;
  }
  // In place, the sides start out on one another: a packed spectrum in the signal's layout, or
  // the real rows of the complex ones.
  const int complex_side = forward ? 1 : 0;
  if (in_place && !cce) sides[1 - complex_side] = sides[complex_side];
  const auto real_within = [](layout complex) {
    // Doubled as the caller's arithmetic would, wrapping: the odd values are meant to break.
    const auto twice = [](std::int64_t& v) { v = std::int64_t(std::uint64_t(v) * 2); };
    twice(complex.offset), twice(complex.distance);
    for (std::size_t k = 1; k < complex.strides.size(); ++k) twice(complex.strides[k]);
    return complex;
  };
  if (in_place && cce) sides[1 - complex_side] = real_within(sides[complex_side]);
  mutate(in, sides, count, rank, m, d.get());
  // In place the output may follow the input, or, for a packed spectrum, be left as created.
  const std::int64_t tie = in_place ? in.between(0, 2) : 0;
  if (tie == 1 && !cce) sides[1] = sides[0];
  if (tie == 1 && cce && !forward) sides[1] = real_within(sides[0]);
  if (tie == 1 && cce && forward) sides[0] = real_within(sides[1]);
  const bool output_as_created = tie == 2 && !cce;
  if (!commit(sides, !output_as_created, count, in_place, m, d.get())) return;

  // In place a packed spectrum, and the signal, take the input's layout.
  if (in_place && !cce) sides[1] = sides[0];
  constexpr std::int64_t most = 1 << 16;
  if (count < 1) return compute_nothing<R>(in, d.get());
  if (count > 64 || volume * count > most) return;
  std::vector<std::int64_t> at[2];
  for (int s = 0; s < 2; ++s) {
    at[s] = positions(*extents[s], count, sides[s], most / 2);
    if (at[s].empty()) return;  // A layout below the array's start, or huge: the caller's fault.
  }

  // The signals, their spectra by the naive sum where it is cheap, and where each value lies.
  // A packed spectrum of three dimensions has no model: its whole box counts as written.
  const bool naive = volume * volume * count <= 40000, modelled = cce || rank <= 2;
  std::vector<long double> x(volume * count);
  for (long double& v : x) v = in.unit();
  std::vector<wide> y(volume * count);
  const long double pi = std::acos(-1.0L);
  for (std::int64_t t = 0; t < count && naive; ++t)
    for (std::int64_t k = 0; k < volume; ++k) {
      wide sum = 0;
      for (std::int64_t j = 0; j < volume; ++j) {
        long double phase = 0;
        std::int64_t jr = j, kr = k;
        for (const std::int64_t n : lengths)
          phase += (long double)(jr % n * (kr % n) % n) / n, jr /= n, kr /= n;
        sum += x[t * volume + j] * wide(std::cos(2 * pi * phase), -std::sin(2 * pi * phase));
      }
      y[t * volume + k] = sum;
    }
  const int signal_side = forward ? 0 : 1;
  const std::vector<std::int64_t>&signal_at = at[signal_side], &spectrum_at = at[1 - signal_side];
  std::vector<slot> slots[2];  // of the signal, and of the spectrum
  const std::int64_t elements = std::int64_t(spectrum_at.size()) / count;
  for (std::int64_t t = 0; t < count; ++t) {
    for (std::int64_t j = 0; j < volume; ++j)
      slots[0].push_back({signal_at[t * volume + j], x[t * volume + j] * (forward ? 1 : volume)});
    const wide* values = &y[t * volume];
    for (std::int64_t e = 0; e < elements; ++e) {
      const std::int64_t p = spectrum_at[t * elements + e];
      const std::int64_t column = e % spectrum[0], row = e / spectrum[0];
      if (cce) {
        const wide value = values[column + lengths[0] * row];
        slots[1].insert(slots[1].end(), {{2 * p, value.real()}, {2 * p + 1, value.imag()}});
      } else if (!modelled) {
        slots[1].push_back({p, 0});
      } else if (const auto value =
                     packed_value(form, lengths[0], volume / lengths[0], values, column, row)) {
        slots[1].push_back({p, *value});
      }
    }
  }
  const std::vector<slot>&given = slots[forward ? 0 : 1], &expected = slots[forward ? 1 : 0];
  // In place, a packed spectrum, or a half spectrum whose real rows lie within its complex ones,
  // has a place for each value once commit has taken it.
  const bool rows_within = cce && sides[0].strides[0] == 1 && sides[1].strides[0] == 1;
  if (in_place && (!cce || rows_within))
    check(distinct(slots[1]), "in place, a committed spectrum does not overlap");

  // Arrays that end at the last real of the layout, so that one real more is a report.
  const int element_reals[2] = {forward ? 1 : spectrum_reals, forward ? spectrum_reals : 1};
  std::int64_t ends[2];
  for (int s = 0; s < 2; ++s)
    ends[s] = (*std::max_element(at[s].begin(), at[s].end()) + 1) * element_reals[s];
  if (in_place) ends[0] = ends[1] = std::max(ends[0], ends[1]);
  std::vector<R> a(ends[0]);
  for (R& v : a) v = R(in.unit());
  const bool valued = naive && modelled && distinct(given);
  if (valued)
    for (const slot& s : given) a[s.position] = R(s.value);
  const std::vector<R> a0 = a;
  constexpr R untouched = 7;
  std::vector<R> b(in_place ? 0 : ends[1], untouched);
  dft::owned_descriptor copy;
  {
    std::vector<void*> arrays{a.data()};
    std::vector<std::size_t> bytes{a.size() * sizeof(R)};
    if (!in_place) arrays.push_back(b.data()), bytes.push_back(b.size() * sizeof(R));
    const auto again = [&] { return m.commit(d.get()); };
    if (!between_calls(in, forward, count, arrays, bytes, m, d.get(), copy, again)) return;
  }
  dft_compute* compute = forward ? d->compute_forward : d->compute_backward;
  const dft_status computed = in_place ? compute(d.get(), a.data(), nullptr, nullptr, nullptr)
                                       : compute(d.get(), a.data(), b.data(), nullptr, nullptr);
  check(among<dft_status>(computed, {dft_ok, dft_out_of_memory, dft_inconsistent_configuration}),
        "compute answers a status", computed);
  // A layout refused for this direction is refused before anything is written.
  if (computed == dft_inconsistent_configuration)
    check(a == a0 && std::all_of(b.begin(), b.end(), [=](R v) { return v == untouched; }),
          "a refused transform leaves its arrays alone");
  if (computed != dft_ok) return;

  std::vector<R>& out = in_place ? a : b;
  std::vector<bool> free(out.size());
  for (const slot& s : expected) free[s.position] = true;
  if (in_place)
    for (const slot& s : given) free[s.position] = true;
  for (std::size_t p = 0; p < out.size(); ++p)
    if (!free[p] && std::memcmp(&out[p], in_place ? &a0[p] : &untouched, sizeof(R)) != 0)
      fail("elements outside the output layout stay as they were", std::int64_t(p));
  if (!in_place && !(d->option_bits & dft_destroy_input))
    check(std::memcmp(a.data(), a0.data(), a.size() * sizeof(R)) == 0,
          "a transform out of place leaves its input alone");
  if (!valued || !distinct(expected)) return;
  long double norm = 0;
  for (const slot& s : given) norm += std::abs(s.value);
  const long double tolerance =
      (sizeof(R) == 4 ? 2e-5L : 1e-12L) * (norm + 1) * std::log2((long double)volume + 1) + 1e-30L;
  for (const slot& s : expected)
    if (!(std::abs(out[s.position] - s.value) <= tolerance))
      fail("the real transform matches the naive sum", s.position);
}

// Texts.

/// A buffer of `size` bytes on the heap, where the sanitizer watches its end, filled with 'x'.
std::vector<char> unwritten(std::int64_t size) { return std::vector<char>(std::size_t(size), 'x'); }

/// A text written within a size of the int32 kind: for a positive size, the start of the whole
/// text, ended within the size; for any other, nothing at all.
void check_cut(const std::vector<char>& text, std::int32_t size, const std::string& whole) {
  if (size < 1) {
    check(std::all_of(text.begin(), text.end(), [](char c) { return c == 'x'; }),
          "a text of no room writes nothing", size);
    return;
  }
  const auto end = std::find(text.begin(), text.begin() + size, 0);
  check(end != text.begin() + size, "a text ends within its size", size);
  const std::size_t length = std::size_t(end - text.begin());
  check(length == std::min(whole.size(), std::size_t(size) - 1) &&
            whole.compare(0, length, text.data(), length) == 0,
        "a cut text is the start of the whole one, as long as fits", size);
}

/// The core's texts and the library's version text, at fuzzed sizes over buffers of those sizes.
void texts(input& in) {
  const auto int32_size = [&] { return std::int32_t(in.size_or_odd(-70, 70)); };
  // A size of no room gets 4 bytes, which a size read as a huge one would overrun at once.
  const auto buffer_of = [](std::int32_t size) { return unwritten(size > 0 ? size : 4); };
  // The whole texts come from a buffer far larger than any of them.
  const auto whole = [](auto write) {
    std::vector<char> all(400, 0);
    write(all.data(), std::int32_t(all.size()));
    return std::string(all.data());
  };

  const std::int64_t status = std::int64_t(in.bits(8));
  const auto message = [=](char* text, std::int32_t size) {
    qel_dft_dfti_error_message_external(text, size, &status);
  };
  std::int32_t size = int32_size();
  std::vector<char> text = buffer_of(size);
  message(text.data(), size);
  check_cut(text, size, whole(message));

  size = int32_size();
  text = buffer_of(size);
  qel_serv_get_version_string_c(text.data(), size);
  check_cut(text, size, whole(qel_serv_get_version_string_c));

  // The library's version text has no terminator: exactly what fits, and nothing past it.
  const std::string version = whole(qel_serv_get_version_string_c);
  const std::int64_t room = in.between(0, 80);
  text = unwritten(room);
  check(qel_dft_avx512_kor_dfti_get_version_string(text.data(), std::uint64_t(room)) == dft_ok,
        "the version text answers 0");
  const std::size_t kept = std::min<std::size_t>(std::size_t(room), version.size());
  check(version.compare(0, kept, text.data(), kept) == 0 &&
            std::all_of(text.begin() + std::ptrdiff_t(kept), text.end(),
                        [](char c) { return c == 'x'; }),
        "the library's version text is the start of the core's", room);

  // Formats with their arguments as the library passes them; whatever does not fit gives -1 and
  // an empty text.
  const std::int64_t value = std::int64_t(in.bits(8));
  const std::size_t format_room = std::size_t(in.between(0, 40));
  text = unwritten(std::int64_t(format_room));
  const bool second = in.flag();
  const int32_t written =
      second ? qel_serv_sprintf_s(text.data(), format_room, "%Ii:%s|", value, "FFT")
             : qel_serv_sprintf_s(text.data(), format_room, "n=%Ii", value);
  const std::string expected =
      second ? std::to_string(value) + ":FFT|" : "n=" + std::to_string(value);
  if (format_room > expected.size()) {
    check(written == std::int32_t(expected.size()) && text.data() == expected,
          "a format that fits is written whole", written);
  } else {
    check(written == -1, "a format that does not fit answers -1", written);
    check(format_room == 0 ? text.empty() : text[0] == 0, "a format that does not fit is empty");
  }
}

}  // namespace
}  // namespace qel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qel::fuzz;
  return each_input(data, size, "a destroyed descriptor leaves no block", [](input& in) {
    // Bit 0 of the first byte chooses the precision, bit 1 the domain, and bit 2 a long real line.
    const std::uint64_t kind = in.bits(1);
    const bool long_line = kind & 4;
    if (kind & 2)
      (kind & 1 ? real_transform<double>(in, qel_dft_avx512_kor_dfti_create_drmd, long_line)
                : real_transform<float>(in, qel_dft_avx512_kor_dfti_create_srmd, long_line));
    else if (kind & 1)
      transform<double>(in, qel_dft_avx512_kor_dfti_create_dcmd);
    else
      transform<float>(in, qel_dft_avx512_kor_dfti_create_scmd);
    texts(in);
  });
}

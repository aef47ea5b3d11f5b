// What the commits of the box solvers share: the embedded transforms of one direction, with their
// messages, and the reports that end a routine.
#pragma once

#include <bit>
#include <initializer_list>
#include <span>

#include "pde/poisson/diagnostics.h"
#include "pde/poisson/spectra.h"
#include "qel/core/pde.h"
#include "qel/core/services.h"

namespace qel::pde {

/// Reports `code` and gives `status`, for a routine that ends on it.
template <class R>
index fail(index code, index status, const index* ints, const R* reals) {
  solver_report<R>(code, ints, reals);
  return status;
}

/// A call that relies on the set-up in place, refused when the counts are no longer its own.
template <class R>
index check_counts(solver_counts counts, const index* ints, const R* reals) {
  if (counts_as_set_up(counts, ints)) return done;
  return fail<R>(count_changed, invalid, ints, reals);
}

/// A call of a box solver that relies on the set-up in place, refused when the counts, or else the
/// sides, are no longer its own.
template <class R>
index check_set_up(solver_counts counts, solver_sides sides, const index* ints, const R* reals) {
  if (const index failure = check_counts(counts, ints, reals)) return failure;
  if (sides_as_set_up(sides, ints)) return done;
  return fail<R>(sides_changed, invalid, ints, reals);
}

/// The opening of a box commit: a stage it may start from, then, for a code that skips the set-up,
/// the counts and sides of the set-up in place. The status that ends the commit, or done.
template <class R>
index open_commit(solver_counts counts, solver_sides sides, const index* ints, const R* reals,
                  index* stat) {
  const index s = ints[solver_stage];
  if (!commit_may_start(s, ints)) {
    if (ints[solver_errors]) *stat = running;
    return fail<R>(solver_wrong_stage, wrong_stage, ints, reals);
  }
  if (parts_of(s).set_up) return done;
  return check_set_up(counts, sides, ints, reals);
}

/// Notes the counts and sides of the box solver's set-up that has just completed.
inline void record_set_up(solver_counts counts, solver_sides sides, index* ints) {
  record_counts(counts, ints);
  record_sides(sides, ints);
}

/// A call that relies on the steps (and q) of the set-up in place, refused when they changed since.
template <class R>
index check_reals(solver_reals which, const index* ints, const R* reals) {
  if (reals_as_set_up(which, ints, reals)) return done;
  return fail<R>(reals_changed, invalid, ints, reals);
}

/// The messages of a direction's transforms: one transform, or the two of a periodic pair.
struct transform_messages {
  index init, commit, periodic_init, periodic_commit, second_init, second_commit;
};

/// The transforms of one direction: block `block` (and `block` + 40 if periodic), tables at the
/// 1-based positions held in ints[tables] (and ints[tables + 6]); `data` is the area whose elements
/// 0 and n the transform commit inspects, zeroed by the caller. ints[record] keeps the descriptor
/// that the set-up leaves in *handle.
template <class R>
struct direction_setup {
  index pair, n;
  int block, tables, record;
  void** handle;
  R* data;
  transform_messages messages;
};

namespace detail {

template <class R>
void init_transform(index n, index kind, index* block, R* tables, index* stat) {
  if constexpr (is_single<R>)
    qel_pdett_avx512_kor_s_init_trig_transform(&n, &kind, block, tables, stat);
  else
    qel_pdett_avx512_kor_d_init_trig_transform(&n, &kind, block, tables, stat);
}
template <class R>
void commit_transform(R* data, void** handle, index* block, R* tables, index* stat) {
  if constexpr (is_single<R>)
    qel_pdett_avx512_kor_s_commit_trig_transform(data, handle, block, tables, stat);
  else
    qel_pdett_avx512_kor_d_commit_trig_transform(data, handle, block, tables, stat);
}

/// The solver's switches, style and threads, into a transform block.
inline void copy_settings(const index* ints, index* block) {
  block[error_switch] = ints[solver_errors];
  block[warning_switch] = ints[solver_warnings];
  block[message_style] = ints[style];
  block[threads] = ints[solver_threads];
}

}  // namespace detail

/// The descriptor that an earlier set-up left in *handle, released if the handle still holds it, so
/// that a second set-up does not lose it.
inline void release_earlier(void** handle, index* ints, int record, int block) {
  if (ints[record] == 0 || std::bit_cast<index>(*handle) != ints[record]) return;
  index stat = running;
  qel_pdett_avx512_kor_free_trig_transform(handle, ints + block, &stat);
  ints[record] = 0;
}

/// Notes what the set-up put into *handle, which held `before`: all of it after a success, and
/// after a failure whatever descriptor the transform commits left there.
inline void record_descriptor(void* const* handle, const void* before, bool succeeded, index* ints,
                              int record) {
  ints[record] = succeeded || *handle != before ? std::bit_cast<index>(*handle) : 0;
}

/// After a refused set-up, a handle that holds nothing is marked in the block that the solver's
/// free passes with it as a refused transform commit marks its own: -1000 beside a null handle,
/// which the transform free takes for nothing left to release.
inline void mark_if_empty(void* const* handle, index* ints, int block) {
  if (*handle == nullptr) ints[block + stage] = transform_failed;
}

/// Initializes and commits the direction's transforms; the status that ends the commit, or done.
template <class R>
index make_transforms(const direction_setup<R>& d, index* ints, R* reals) {
  index* block = ints + d.block;
  R* tables = reals + ints[d.tables] - 1;
  index stat = running;
  if (d.pair != pp) {
    const index kind = d.pair == dd ? 0 : d.pair == nn ? 1 : 2;
    detail::init_transform<R>(d.n, kind, block, tables, &stat);
    if (stat != 0) return fail<R>(d.messages.init, transform_failed, ints, reals);
    detail::copy_settings(ints, block);
    detail::commit_transform<R>(d.data, d.handle, block, tables, &stat);
    if (stat != 0) return fail<R>(d.messages.commit, transform_failed, ints, reals);
    return done;
  }
  // The sines only leave their tables; the cosines keep the descriptor that both run on.
  const index half = d.n / 2;
  detail::init_transform<R>(half, 0, block, tables, &stat);
  if (stat != 0) return fail<R>(d.messages.periodic_init, transform_failed, ints, reals);
  detail::copy_settings(ints, block);
  detail::commit_transform<R>(d.data, d.handle, block, tables, &stat);
  if (stat == 0) qel_pdett_avx512_kor_free_trig_transform(d.handle, block, &stat);
  if (stat != 0) return fail<R>(d.messages.periodic_commit, transform_failed, ints, reals);
  index* second = block + 40;
  R* second_tables = reals + ints[d.tables + 6] - 1;
  detail::init_transform<R>(half, 1, second, second_tables, &stat);
  if (stat != 0) return fail<R>(d.messages.second_init, transform_failed, ints, reals);
  detail::copy_settings(ints, second);
  detail::commit_transform<R>(d.data, d.handle, second, second_tables, &stat);
  if (stat != 0) return fail<R>(d.messages.second_commit, transform_failed, ints, reals);
  return done;
}

/// The direction's transforms in place of those of an earlier set-up; the status that ends the
/// commit, or done.
template <class R>
index set_up_transforms(const direction_setup<R>& d, index* ints, R* reals) {
  release_earlier(d.handle, ints, d.record, d.block);
  const void* before = *d.handle;
  const index status = make_transforms(d, ints, reals);
  record_descriptor(d.handle, before, status == done, ints, d.record);
  if (status != done) mark_if_empty(d.handle, ints, d.block);
  return status;
}

/// The side codes, each 0, 1 or 2, taken as unsigned; the message of side s is messages[s].
template <class R>
index check_sides(const index* ints, std::initializer_list<index> messages, const R* reals) {
  int s = 0;
  for (const index message : messages) {
    if (std::uint64_t(ints[first_side + s++]) > periodic)
      return fail<R>(message, invalid, ints, reals);
  }
  return done;
}

/// A direction that a commit transforms: the slot of its first side, the slot of the count its
/// transforms are made for, and the message that refuses a count its periodic pair cannot take.
struct transformed_count {
  int side, count;
  index message;
};

/// A periodic pair runs on a sine and a cosine transform of half its count, which hold the whole
/// period only when the count is even: an odd count would commit and then fail the solve. A count
/// below 4 needs no test here, since it leaves the transforms too short and their commit refuses it
/// (-1000, message 141 or its like).
inline bool periodic_count_refused(index n) { return n >= 4 && n % 2 != 0; }

/// The counts of the transformed directions whose pair is periodic. The status that ends the
/// commit, or done.
template <class R>
index check_periodic_counts(std::span<const transformed_count> directions, const index* ints,
                            const R* reals) {
  for (const transformed_count& d : directions)
    if (pair_of(ints, d.side) == pp && periodic_count_refused(ints[d.count]))
      return fail<R>(d.message, invalid, ints, reals);
  return done;
}

/// Whether exactly one side of the direction is periodic.
inline bool unpaired(const index* ints, int first) {
  return (ints[first] == periodic) != (ints[first + 1] == periodic);
}

/// Removes the mean of the `count` values of f.
template <class R>
void remove_mean(index count, R* f) {
  R sum = 0;
  for (index i = 0; i < count; ++i) sum += f[i];
  const R mean = sum / R(count);
  for (index i = 0; i < count; ++i) f[i] = f[i] - mean;
}

/// The stage context of one solve, from the core's memory and released with it.
class stage_record {
 public:
  stage_record()
      : context_(static_cast<qel_pde_stage_context*>(
            qel_serv_malloc(sizeof(qel_pde_stage_context), 64))) {}
  ~stage_record() { qel_serv_free(context_); }
  stage_record(const stage_record&) = delete;
  stage_record& operator=(const stage_record&) = delete;
  qel_pde_stage_context* get() const { return context_; }

 private:
  qel_pde_stage_context* context_;
};

/// A solve whose stage record is refused runs no stage, and fails as a failed stage does.
inline constexpr index record_refused = invalid;

}  // namespace qel::pde

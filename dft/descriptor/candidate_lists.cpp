// The candidates in the order in which commit asks them.
#include "dft/descriptor/core_candidate.h"
#include "dft/plans/candidates.h"

namespace qel::dft {
namespace {

// Commit stops at the first candidate that answers dft_ok, so an entry is asked only after all
// those above it have declined or failed. The closing null ends that walk, and must stay last.
template <class T, class P = plans::candidates<T>>
constexpr dft_candidate_list complex_1d = {&P::small_factored_1d,
                                           &P::large_inplace_1d,
                                           &P::two_factor_1d,
                                           &P::batch_1d,
                                           &P::split_md,
                                           &P::split_batch,
                                           &P::split_1d,
                                           &P::prim_1d,
                                           &core_1d<T>,
                                           &P::bluestein_1d,
                                           nullptr};

// The creator picks the list, not the rank: commit drops dimensions of length 1 from complex
// layouts, so a descriptor made with several dimensions may arrive here with one. A candidate must
// therefore check the rank itself.
template <class T, class P = plans::candidates<T>>
constexpr dft_candidate_list complex_md = {
    &P::square_inplace_2d, &P::complex_2d_by_1d, &P::volume_by_1d, &P::split_md, &P::split_batch,
    &P::split_1d,          &P::small_3d,         &P::small_2d,     &core_md<T>,  nullptr};

template <class T, class P = plans::candidates<T>>
constexpr dft_candidate_list real_1d = {&P::half_complex_1d, &P::large_1d,     &P::small_1d,
                                        &core_1d<T>,         &P::bluestein_1d, nullptr};

// Both precisions offer the same candidates; only the order of the first two depends on T, which
// matters where both would accept a descriptor.
template <class T, class P = plans::candidates<T>>
constexpr dft_candidate_list real_md = {is_single<T> ? &P::small_2d : &P::small_3d,
                                        is_single<T> ? &P::small_3d : &P::small_2d,
                                        &P::volume_by_1d,
                                        &P::real_2d_by_1d,
                                        &P::interleaved_batch_2d,
                                        &core_md<T>,
                                        nullptr};

}  // namespace

template <class T>
const dft_plan_candidate* const* candidate_list(dimensionality kind) {
  // The branch not taken is discarded at compile time, so a complex T needs no real candidates,
  // and a real T no complex ones.
  if constexpr (is_complex<T>)
    return kind == dimensionality::one ? complex_1d<T> : complex_md<T>;
  else
    return kind == dimensionality::one ? real_1d<T> : real_md<T>;
}

// The header only declares the template, so other sources link to these four; a further element
// type needs its own line.
template const dft_plan_candidate* const* candidate_list<float>(dimensionality);
template const dft_plan_candidate* const* candidate_list<double>(dimensionality);
template const dft_plan_candidate* const* candidate_list<cfloat>(dimensionality);
template const dft_plan_candidate* const* candidate_list<cdouble>(dimensionality);

}  // namespace qel::dft

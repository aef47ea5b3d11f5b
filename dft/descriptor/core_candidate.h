// The candidate of the general plan: the core builds the chain of nodes, and calls back the commit
// of dft/compute/commit.cpp.
#pragma once

#include "dft/descriptor/candidate.h"
#include "qel/core/dft.h"

namespace qel::dft {

template <class T, dimensionality Kind>
dft_status try_core(const dft_plan_candidate*, dft_descriptor* d) {
  // The drivers walk one item of transforms; only the passes of split plans have more.
  if (d->committed_transforms.count > 1) return dft_not_applicable;
  if constexpr (Kind == dimensionality::one)
    return by_type<T>(qel_dft_commit_node_s_r2c_1d_omp, qel_dft_commit_node_d_r2c_1d_omp,
                      qel_dft_commit_node_s_c2c_1d_omp, qel_dft_commit_node_d_c2c_1d_omp)(d);
  else
    return by_type<T>(qel_dft_commit_node_s_r2c_md_omp, qel_dft_commit_node_d_r2c_md_omp,
                      qel_dft_commit_node_s_c2c_md_omp, qel_dft_commit_node_d_c2c_md_omp)(d);
}

template <class T>
inline constexpr dft_plan_candidate core_1d = {try_core<T, dimensionality::one>, nullptr};
template <class T>
inline constexpr dft_plan_candidate core_md = {try_core<T, dimensionality::several>, nullptr};

}  // namespace qel::dft

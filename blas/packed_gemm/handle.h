// The packed-operand handle: alpha op(A) packed once, and used by many products.
#pragma once

#include "blas/packed_gemm/handle_state.h"

namespace qel::blas {

/// Runs operation `code` on the handle that `variable` holds.
template <class T>
std::int32_t run_handle(const product_arguments<T>& args, std::int32_t code,
                        gemm_pack_handle** variable);

/// Where a team stands: its record, and this member among the others.
struct team_member {
  gemm_team* team;
  index member, size;

  bool is_master() const { return member == 0; }
};

/// The team's choice of a block and of a shared panel.
struct team_slots {
  index slot, block_count, panel_index, panel_count;
};

/// The same for a team whose members all call it; see qel/blas/packed_gemm.h.
template <class T>
std::int32_t run_team(const product_arguments<T>& args, std::int32_t code,
                      gemm_team_block** variable, team_slots slots, team_member self);

/// Returns when every member of the team has called it as often as this one.
void team_barrier(team_member self);

/// The first item and the count of member `member` of `members`, when n items are shared out: the
/// first ones get one item more.
range team_range_split(index member, index members, index n);
/// The same in units of b items; the last member also takes the part-unit at the end.
range team_range_split_blocked(index member, index members, index n, index b);

}  // namespace qel::blas

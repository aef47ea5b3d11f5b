// The team form of the handle. The master alone takes the lock, waits for the block to be free,
// packs each column block of op(B) and records the identity; the members split the rows of op(A)
// to pack it, and those of C to compute, in whole micro-panels, so that a team writes the bits of
// a single handle.
#include "blas/gemm/buffers.h"
#include "blas/gemm/slots.h"
#include "blas/kernels/instances.h"
#include "blas/packed_gemm/handle.h"
#include "qel/core/services.h"
#include "simd/simd.h"

namespace qel::blas {

// Both counters only grow, so nothing is reset between barriers. The members other than the master
// add one arrival each, and the master then publishes the new total. In a team of 4 with
// release_target at 6, the target is 9: three arrivals take the count from 6 to 9, the master
// stores 9, and the others go on.
void team_barrier(team_member self) {
  if (self.size <= 1) return;
  const std::atomic_ref<std::uint64_t> arrivals(self.team->arrivals),
      release(self.team->release_target);
  // This must be read before the member arrives: until then the master cannot finish this barrier,
  // so the value still belongs to it. Read afterwards, it might already be the new total, and the
  // member would wait for one too high.
  const std::uint64_t target =
      release.load(std::memory_order_acquire) + std::uint64_t(self.size - 1);
  constexpr std::uint32_t pauses = 5000;
  std::uint32_t spins = 0;
  const auto wait = [&](auto done) {
    while (!done()) {
      if (spins < pauses) {
        ++spins;
        simd::pause();
      } else {
        qel_serv_thread_yield();
      }
    }
  };
  if (self.is_master()) {
    wait([&] { return arrivals.load(std::memory_order_acquire) >= target; });
    release.store(target, std::memory_order_release);
  } else {
    // A failed exchange puts the current count into `seen`, so the loop tries again from there and
    // no arrival is lost.
    std::uint64_t seen = arrivals.load(std::memory_order_relaxed);
    while (!arrivals.compare_exchange_weak(seen, seen + 1, std::memory_order_acq_rel)) {
    }
    wait([&] { return release.load(std::memory_order_acquire) >= target; });
  }
}

range team_range_split(index member, index members, index n) {
  if (members <= 1) return member == 0 ? range{0, n} : range{0, 0};
  if (member < 0 || member >= members) return {0, 0};
  return balanced_share(n, members, member);
}

range team_range_split_blocked(index member, index members, index n, index b) {
  if (members <= 1 || b <= 0) return team_range_split(member, members, n);
  if (member < 0 || member >= members) return {0, 0};
  // With n 45, b 8 and 3 members, rounds is 1, rest 21 and whole 2. The members get 0 to 16, 16 to
  // 32 and 32 to 45: the first two have an extra unit, the last has the 5 items left over. Each
  // non-empty share starts on a multiple of b. If n is less than b, the last member gets
  // everything.
  const index rounds = n / (members * b), rest = n - rounds * members * b, whole = rest / b;
  const index first = b * (member * rounds + min(member, whole));
  const index count =
      b * rounds + (member < whole ? b : 0) + (member == members - 1 ? rest % b : 0);
  return {first, first + count};
}

namespace {

gemm_pack_handle& block_at(gemm_team_block* array, index slot) { return array[slot].handle; }

/// Releases what a failed create obtained. An array that this create allocated goes too.
void release_blocks(gemm_team_block* array, index count) {
  // The B panels belong to block 0 alone; the other blocks merely point at them through shared_b,
  // so they are released once.
  gemm_buffers& shared = block_at(array, 0).b_bufs;
  if (shared.block) shared.free_bufs(&shared);
  for (index i = 0; i < count; ++i) {
    gemm_buffers& own = block_at(array, i).a_bufs;
    if (own.block) own.free_bufs(&own);
  }
}

/// Whether a create set up the array in full and no free has released it since: block 0 then
/// points at its own record of B panels, which holds a block.
bool set_up_already(gemm_team_block* array) {
  gemm_pack_handle& first = block_at(array, 0);
  return first.shared_b == &first.b_bufs && first.b_bufs.block;
}

template <class T>
std::int32_t create(const product_arguments<T>& args, gemm_team_block** variable,
                    team_slots slots) {
  const index count = slots.block_count;
  if (!variable || count < 1 || slots.panel_count < 1) return handle_refused;
  // Slot 0 asks create to allocate the array; with another slot, *variable must already point at
  // one with room for block_count blocks.
  const bool allocates = slots.slot == 0;
  if (allocates) {
    // The bytes of an array too long to hold saturate, and the core refuses them.
    const index bytes = product_or_no_room(count, index{sizeof(gemm_team_block)});
    *variable = static_cast<gemm_team_block*>(qel_serv_allocate(std::size_t(bytes), 128));
  }
  gemm_team_block* array = *variable;
  if (!array) return handle_refused;
  // Setting up again would lose the panels that the array holds.
  if (!allocates && set_up_already(array)) return handle_refused;
  // Every block starts empty, so that a failure can release exactly what this call obtained.
  for (index i = 0; i < count; ++i) block_at(array, i) = gemm_pack_handle{};

  bool complete = true;
  for (index i = 0; i < count && complete; ++i) {
    set_up_handle(args, block_at(array, i));
    complete = block_at(array, i).a_bufs.block != nullptr;
  }
  gemm_pack_handle& first = block_at(array, 0);
  for (index i = 0; i < count; ++i) block_at(array, i).shared_b = &first.b_bufs;
  if (complete) {
    gemm_buffers& shared = first.b_bufs;
    const gemm_matrix_desc a = args.a_view(), b = args.b_view();
    initialize_buffers<T>(a, b, first.kinfo.map, shared);
    // One buffer holds panel_count B panels, of which a compute picks one by panel_index. Their
    // depth is raised to k because compute does not split k.
    shared.buf_mode = gemm_buffer_b_copies;
    shared.copies = slots.panel_count;
    shared.kc = round_up_or_no_room(max(shared.kc, *args.k), first.kinfo.map.ku);
    shared.get_bufs(&shared);
    complete = shared.block != nullptr;
  }
  if (complete) return handle_done;
  release_blocks(array, count);
  // An array that the caller supplied stays the caller's; only its panels have been released.
  if (allocates) {
    qel_serv_deallocate(array);
    *variable = nullptr;
  }
  return handle_refused;
}

template <class T>
std::int32_t pack(const product_arguments<T>& args, gemm_pack_handle& block, team_member self) {
  if (self.is_master()) lock(block);
  // The master has the lock before anyone reads the block, so all members see the same sizes and
  // take the same branch. If they parted here, the later barriers would wait for members that had
  // returned.
  team_barrier(self);
  const index m = *args.m, k = *args.k;
  if (!block.a_bufs.block || !within_create(block, m, k)) {
    if (self.is_master()) {
      if (block.a_bufs.block) clear_identity(block);
      state_of(block).store(gemm_pack_idle, std::memory_order_relaxed);
      unlock(block);
    }
    return handle_refused;
  }
  if (self.is_master()) wait_for_idle(block);
  // The master's wait may give up the lock for a while, so no member may write to the panel before
  // it has ended.
  team_barrier(self);
  if (self.is_master()) state_of(block).store(gemm_pack_packing, std::memory_order_relaxed);
  pack_rows(args, block, team_range_split_blocked(self.member, self.size, m, block.kinfo.map.mr));
  // The identity is recorded only when all rows are written; a product that matched it earlier
  // could read a half-filled panel.
  team_barrier(self);
  if (self.is_master()) {
    record_identity(block, args.a, m, k, *args.lda, *args.transa);
    state_of(block).store(gemm_pack_idle, std::memory_order_relaxed);
    unlock(block);
  }
  return handle_done;
}

template <class T>
bool is_one(T beta) {
  return beta == one<T>;
}

template <class T>
std::int32_t compute(const product_arguments<T>& args, gemm_pack_handle& block, team_slots slots,
                     team_member self) {
  if (self.is_master()) {
    lock(block);
    register_compute(block);
  }
  team_barrier(self);
  // Each member makes the reuse test for itself, on the same block and arguments, so all of them
  // reach the same answer without passing it on.
  const gemm_buffers& shared = *block.shared_b;
  std::optional<index> row;
  const bool has_panel = slots.panel_index >= 0 && slots.panel_index < shared.copies;
  if (block.a_bufs.block && block.a_bufs.a_panel.base && shared.block && has_panel)
    row = reused_row(block, args.a, *args.m, *args.k, *args.lda, *args.transa);
  if (!row) {
    // While the master holds the lock, no pack can change what the others still test.
    team_barrier(self);
    if (self.is_master()) leave_locked(block);
    args.run_plain(team_range_split(self.member, self.size, *args.m));
    // This result says only that the pack was not used; the plain products of the members have
    // still computed C.
    return handle_refused;
  }
  const index m = *args.m, n = *args.n, k = *args.k;
  const gemm_kernel_map& map = block.kinfo.map;
  const range rows = team_range_split_blocked(self.member, self.size, m, map.mr);
  // From here on the registered compute, not the lock, holds back a pack that would overwrite the
  // panel, so other teams can compute on this block at the same time.
  if (self.is_master()) unlock(block);

  const gemm_kernel_info info = slots_for_call(args, block);
  const gemm_matrix_desc b = args.b_view();
  const gemm_matrix_desc c = block_of(args.c_view(), rows, {0, n});
  gemm_buffers local{};
  // This lends only its column blocking and the description of a B panel; no memory is obtained
  // for it.
  initialize_buffers<T>(block_of(args.a_view(), rows, {0, k}), b, map, local);
  // The shared panel has room for the columns of create's product.
  const index nc = min(round_up(min(local.nc, n), map.nr), shared.nc);
  const index kp = round_up(k, map.ku);

  gemm_matrix_desc a_panel = block.a_bufs.a_panel;
  // The row where the call's A begins and the member's own first row add up: with row 16,
  // rows.begin 8 and kp 8, the member reads from element 192.
  a_panel.base = static_cast<T*>(a_panel.base) + (*row + rows.begin) * kp;
  a_panel.rows = k, a_panel.cols = rows.size();
  gemm_matrix_desc b_panel = local.b_panel;
  // This is the distance in bytes between two shared panels. With nc 16, doubles, kc 32, no offset
  // and an alignment of 64 it is 4096, so panel 2 starts 64 + 8192 = 8256 bytes into the block.
  const index stride =
      round_up(shared.nc * index{sizeof(T)} * shared.kc + shared.b_offset, shared.b_align);
  b_panel.base = static_cast<char*>(shared.block) + shared.b_align + slots.panel_index * stride;

  const T beta = *args.beta;
  // A real beta of 0 or 1 goes straight to the kernel. Any other beta but one, and a complex 0
  // too, is applied to C beforehand, and the kernel then adds with one: a real 0.5 scales first, a
  // real 0 does not.
  const bool scales = is_complex<T> ? !is_one(beta) : !is_one(beta) && beta != T{};
  const T kernel_beta = scales ? one<T> : beta;
  const index no_offset = 0;
  for (index j0 = 0; j0 < n; j0 += nc) {
    const range columns{j0, min(j0 + nc, n)};
    const gemm_matrix_desc own = block_of(c, {0, rows.size()}, columns);
    // With k 0 the kernel does not run, so a real beta of 0 has to be applied here as well.
    if (rows.size() > 0 && (scales || k == 0) && !is_one(beta)) info.beta_scale(&own, &beta);
    if (self.is_master()) {
      const gemm_matrix_desc source = block_of(b, {0, k}, columns);
      b_panel.rows = k, b_panel.cols = columns.size();
      // Alpha is one because the packed A already carries it.
      info.pack_b(&source, &b_panel, &one<T>, &no_offset);
    }
    // The kernels must not start before the master has packed this column block. The barrier after
    // them keeps the master from overwriting the panel while a member still reads it. Members
    // without rows pass both, since a missing arrival would hold up the team.
    team_barrier(self);
    if (rows.size() > 0 && k > 0) {
      gemm_matrix_desc right = b_panel;
      right.rows = k, right.cols = columns.size();
      info.kernel(&one<T>, &a_panel, &right, &kernel_beta, &own, &no_offset);
    }
    team_barrier(self);
  }
  if (self.is_master()) {
    lock(block);
    leave_locked(block);
  }
  return handle_done;
}

}  // namespace

template <class T>
std::int32_t run_team(const product_arguments<T>& args, std::int32_t code,
                      gemm_team_block** variable, team_slots slots, team_member self) {
  const auto operation = pack_operation(code);
  const bool masters_alone = operation == pack_operation::create ||
                             operation == pack_operation::reset ||
                             operation == pack_operation::free;
  // The others return without a barrier, perhaps before the master is done, and only the master's
  // result tells whether a create succeeded. The team must synchronize before it uses the handle.
  if (masters_alone && !self.is_master()) return handle_done;
  if (operation == pack_operation::create) return create(args, variable, slots);
  gemm_team_block* array = variable ? *variable : nullptr;
  if (!array) {
    if (operation != pack_operation::compute) return handle_refused;
    args.run_plain(team_range_split(self.member, self.size, *args.m));
    return handle_refused;
  }
  switch (operation) {
    case pack_operation::pack: return pack(args, block_at(array, slots.slot), self);
    case pack_operation::compute: return compute(args, block_at(array, slots.slot), slots, self);
    case pack_operation::reset: reset_handle(block_at(array, slots.slot)); return handle_done;
    case pack_operation::free:
      // The number of blocks comes from this call, so it must be the one given to create.
      release_blocks(array, slots.block_count);
      qel_serv_deallocate(array);
      return handle_done;
    default: return handle_refused;
  }
}

QEL_ALL_INSTANCES(run_team);

}  // namespace qel::blas

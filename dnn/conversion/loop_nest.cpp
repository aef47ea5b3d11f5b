/*
 * Orders, merges and divides the strided loops that walk a source and a destination together.
 * Loops are added one by one and kept sorted by destination step; prepare then joins them, settles
 * the inner two and cuts one loop to the worker's share. It runs once, after the last add, since
 * another call would cut the share again.
 */
#include "dnn/conversion/loop_nest.h"

namespace qel::dnn {

void loop_nest::add(loop more, index from, index to) {
  from_ += from;
  to_ += to;
  if (more.extent <= 0) empty_ = true;
  if (more.extent <= 1) return;
  int place = depth_++;
  for (; place > 0 && loops_[place - 1].to > more.to; --place) loops_[place] = loops_[place - 1];
  loops_[place] = more;
}

void loop_nest::prepare(worker self) {
  // Nothing is visited. The extents of an empty tensor may multiply past an index.
  if (empty_) return;
  join();
  const auto first = loops_.begin(), last = first + depth_;
  const auto contiguous = std::find_if(first, last, [](const loop& l) { return l.from == 1; });
  // A loop found at place 3 turns the order 0, 1, 2, 3 into 0, 3, 1, 2.
  if (contiguous != first && contiguous != last) std::rotate(first + 1, contiguous, contiguous + 1);
  while (depth_ < panel_depth) loops_[depth_++] = {};
  keep_share(self);
}

void loop_nest::join() {
  int last = 0;
  for (int level = 1; level < depth_; ++level) {
    loop& kept = loops_[last];
    const loop next = loops_[level];
    // Extent 4 with steps 1 and 1, then extent 3 with steps 4 and 4, become extent 12 with steps 1
    // and 1.
    if (next.from == kept.extent * kept.from && next.to == kept.extent * kept.to)
      kept.extent *= next.extent;
    else
      loops_[++last] = next;
  }
  depth_ = min(depth_, last + 1);
}

// One loop is cut: the outermost that gives even shares, or else the one with the most turns.
void loop_nest::keep_share(worker self) {
  constexpr index turns_for_even_shares = 8;
  const auto granule = [](int level) { return level < panel_depth ? channel_block<float> : 1; };
  const auto turns = [&](int level) {
    return min(loops_[level].extent / granule(level), turns_for_even_shares * self.count);
  };
  int best = 0;
  for (int level = 1; level < depth_; ++level)
    if (turns(level) >= turns(best)) best = level;

  loop& cut = loops_[best];
  const range mine = self.share(cut.extent, granule(best));
  cut.extent = mine.size();
  from_ += mine.begin * cut.from;
  to_ += mine.begin * cut.to;
  empty_ |= mine.empty();
}

}  // namespace qel::dnn

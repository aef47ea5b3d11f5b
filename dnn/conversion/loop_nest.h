// The loops that visit a strided source and a strided destination together, in whatever order is
// best for memory.
#pragma once

#include "dnn/layout.h"
#include "dnn/rows.h"
#include "dnn/threads.h"

namespace qel::dnn {

/// `from` and `to` are the steps in the source and in the destination.
struct loop {
  index extent = 1, from = 0, to = 0;
};

class loop_nest {
 public:
  /// Adds a loop, whose first turn lies at the given offsets.
  void add(loop more, index from = 0, index to = 0);

  /// Joins the loops that continue each other, and keeps the worker's share.
  /// The inner two then make a panel: if the source is contiguous along another
  /// loop than the first, that loop comes second.
  void prepare(worker self);

  const loop& inner() const { return loops_[0]; }
  const loop& second() const { return loops_[1]; }

  /// Calls `panel(src, dst)` for each turn of the outer loops.
  template <class T, class Panel>
  void for_each_panel(const T* src, T* dst, const Panel& panel) const {
    if (!empty_) descend(depth_ - 1, src + from_, dst + to_, panel);
  }

  /// dst = map(src), by vectors along the inner loop.
  template <class T, class Map>
  void map_rows(const T* src, T* dst, Map map) const {
    for_each_panel(src, dst, [row = inner(), rows = second(), map](const T* from, T* to) {
      for (index j = 0; j < rows.extent; ++j, from += rows.from, to += rows.to)
        sweep<T>(0, row.extent, [&](index i, auto lanes) QEL_LAMBDA {
          store_every(to + i * row.to, row.to,
                      map(load_every(from + i * row.from, row.from, lanes)), lanes);
        });
    });
  }

 private:
  static constexpr int panel_depth = 2;

  template <class T, class Panel>
  void descend(int level, const T* src, T* dst, const Panel& panel) const {
    if (level < panel_depth) return panel(src, dst);
    const loop& outer = loops_[level];
    for (index i = 0; i < outer.extent; ++i)
      descend(level - 1, src + i * outer.from, dst + i * outer.to, panel);
  }

  void join();
  void keep_share(worker self);

  std::array<loop, 2 * max_dimensions> loops_;  ///< By rising step in the destination.
  int depth_ = 0;
  index from_ = 0, to_ = 0;
  bool empty_ = false;
};

}  // namespace qel::dnn

// The copy of a tensor between two arrangements, on which conversions, concat and split all rest.
//
// A blocked dimension is two loops, one over the blocks and one within a block, so the copy is a
// nest of plain strided loops (or a few nests, where a block is partial or the blocks of the two
// sides do not line up). The inner two loops then either move rows or transpose tiles.
#pragma once

#include "dnn/arrangement.h"
#include "dnn/threads.h"

namespace qel::dnn {

/// The worker's share of the coordinates below `sizes`. Nothing else is written.
template <class T>
void copy_tensor(worker self, const extents& sizes, const arrangement& from, const T* src,
                 const arrangement& to, T* dst);

}  // namespace qel::dnn

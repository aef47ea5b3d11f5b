// The transposition of a square matrix in place, by a team.
#pragma once

#include "dft/descriptor/team.h"

namespace qel::dft::plans {

/// One member's share; member 0 has the first element. n is a multiple of the vector length.
template <class T>
void transpose_square(member me, index n, T* matrix, index pitch);

}  // namespace qel::dft::plans

#pragma once

namespace qel::prim::kernels {

/// y[k] = sum of x[j] exp(-2 pi i jk / N) forward, with exp(+2 pi i jk / N) backward.
enum class direction { forward, backward };

}  // namespace qel::prim::kernels

// Products of a matrix value or scalar with another factor, in a chosen order. The last bit of a
// complex product's imaginary part depends on which factor leads; a real product does not care.
#pragma once

#include "arith/complex.h"

namespace qel {

/// Which of the two factors, as they are written, leads.
enum class lead { first, second };

template <lead Lead, class V>
QEL_INLINE V mul_led(V u, V v) {
  return Lead == lead::first ? mul(u, v) : mul(v, u);
}

/// The same, where the order is known only at run time.
template <class V>
QEL_INLINE V mul_led(lead leader, V u, V v) {
  if constexpr (real_value<V>)
    return u * v;
  else
    return leader == lead::first ? mul(u, v) : mul(v, u);
}

/// c + u v, as `add_product` forms it.
template <lead Lead, class V>
QEL_INLINE V add_product_led(V u, V v, V c) {
  return Lead == lead::first ? add_product(u, v, c) : add_product(v, u, c);
}

}  // namespace qel

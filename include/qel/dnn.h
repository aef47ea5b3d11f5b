/* Neural-network primitives.
 *
 * A layout says where the elements of a tensor lie. A primitive is one operation, fixed when it is
 * created, and it chooses the layouts of its resources. The usual course is to create the
 * primitive, ask it for these layouts, convert the data into them, and execute it many times.
 *
 * Sizes are listed innermost first: activations are (width, height, channels, images). Each routine
 * comes as _F32 for float data and _F64 for double data. The `attributes` of a create are ignored.
 * A create copies what it is given, and one that fails leaves nothing allocated. A create refuses
 * a layout made for the other precision, whose elements are of the other size, with
 * QEL_DNN_BAD_ARGUMENT, and so it does a tensor whose bytes, or the bytes of the sum over its
 * dimensions of size x stride, reach 2^63: the memory size of every layout that a primitive hands
 * out holds all its elements. */
#pragma once

#include "qel/dnn/convolution.h"
#include "qel/dnn/layers.h"
#include "qel/dnn/layout.h"
#include "qel/dnn/normalization.h"
#include "qel/dnn/primitive.h"

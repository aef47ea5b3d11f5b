// The names in mixed case lead to the core, which picks the processor path.
#include "qel/core/conv.h"

#define QEL_TO_CORE(lower, Mixed, parameters, arguments) \
  conv_status_code qel_conv_avx512_kor_##Mixed parameters { return qel_conv_##lower arguments; }
QEL_CONV_OPERATIONS(QEL_TO_CORE)

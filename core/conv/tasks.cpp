// The core's task interface. The stand-in knows one processor path.
#include "qel/core/conv.h"

#define QEL_TO_LIBRARY(lower, Mixed, parameters, arguments) \
  conv_status_code qel_conv_##lower parameters { return qel_conv_avx512_kor_##lower arguments; }
QEL_CONV_OPERATIONS(QEL_TO_LIBRARY)

// Whether AddressSanitizer watches this build: g++ names it by a macro, clang 14 only as a feature.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define QEL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QEL_ADDRESS_SANITIZER 1
#endif
#endif

#ifndef QEL_ADDRESS_SANITIZER
#define QEL_ADDRESS_SANITIZER 0
#endif

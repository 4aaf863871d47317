#pragma once

// Whether this program was built with a sanitizer, known at compile time: g++ defines
// __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__, clang answers __has_feature.

#if defined(__SANITIZE_ADDRESS__)
 #define RMX_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define RMX_TEST_ADDRESS_SANITIZER 1
 #endif
#endif
#ifndef RMX_TEST_ADDRESS_SANITIZER
 #define RMX_TEST_ADDRESS_SANITIZER 0
#endif

#if defined(__SANITIZE_THREAD__)
 #define RMX_TEST_THREAD_SANITIZER 1
#elif defined(__has_feature)
 #if __has_feature(thread_sanitizer)
  #define RMX_TEST_THREAD_SANITIZER 1
 #endif
#endif
#ifndef RMX_TEST_THREAD_SANITIZER
 #define RMX_TEST_THREAD_SANITIZER 0
#endif

namespace rmx::test
{
inline constexpr bool underAddressSanitizer = RMX_TEST_ADDRESS_SANITIZER != 0;
inline constexpr bool underThreadSanitizer = RMX_TEST_THREAD_SANITIZER != 0;

/** Either of them: the program runs several times slower than the regular build. */
inline constexpr bool underSanitizer = underAddressSanitizer || underThreadSanitizer;
}

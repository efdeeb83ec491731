// How much longer a test waits in a sanitizer build: those builds run the machine far
// below real time (ThreadSanitizer about thirty times slower, AddressSanitizer about
// three), so a bound that is generous for the release build would end a wait that is
// still on its way. Tests wait on conditions; this only scales their safety bounds.
#pragma once

namespace testsupport {

#if defined(__SANITIZE_THREAD__)
constexpr int Patience = 40;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int Patience = 3;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr int Patience = 40;
#elif __has_feature(address_sanitizer)
constexpr int Patience = 3;
#else
constexpr int Patience = 1;
#endif
#else
constexpr int Patience = 1;
#endif

}  // namespace testsupport

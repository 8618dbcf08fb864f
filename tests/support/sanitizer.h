#pragma once

// Whether the tests run under the address sanitizer. It replaces malloc (so mallinfo reports
// nothing), reserves a shadow of the address space and holds freed memory in quarantine: tests of
// heap use, address-space limits or peak resident memory tell nothing there.
namespace testsupport {
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif
}  // namespace testsupport

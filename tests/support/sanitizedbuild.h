#pragma once

// SANITIZED_BUILD is defined when the address sanitizer builds the test: its shadow memory and
// its own allocator change what a test may expect of memory limits and of huge allocations.
#if defined(__SANITIZE_ADDRESS__)
#define SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SANITIZED_BUILD 1
#endif
#endif

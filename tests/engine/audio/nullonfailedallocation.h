#pragma once

// Include once in a test that makes allocations fail on purpose: the sanitizer build then hands
// back a null pointer, as the C library does, instead of stopping the test.
extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1";
}

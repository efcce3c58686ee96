#pragma once

#include <cwchar>

// A copy of a wide-character string in newly allocated, zero-filled storage of (length + 1)
// characters. The caller releases it with free(). A null text gives null.
wchar_t *wideDuplicate(const wchar_t *text);

/*
 * Copies a wide string into calloc'd storage, whose zero fill supplies the terminator that wmemcpy
 * of length characters leaves out.
 */
#include "engine/audio/wideduplicate.h"

#include <cstdlib>

wchar_t *wideDuplicate(const wchar_t *text)
{
    if (!text)
        return nullptr;
    const size_t length = wcslen(text);
    wchar_t *copy = static_cast<wchar_t *>(calloc(length + 1, sizeof(wchar_t)));
    if (copy)
        wmemcpy(copy, text, length);
    return copy;
}

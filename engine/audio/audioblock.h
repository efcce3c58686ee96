#pragma once

#include <cstddef>
#include <cstdint>

// Size arithmetic and resizing of the heap blocks handed between audio stages. Every stage and
// consumer manages these blocks with malloc, calloc, realloc and free, so they stay plain C blocks.

// Bytes taken by frames of frameBytes each; false when the count is negative or the product does
// not fit in memory's address range (a huge request then fails like an allocation instead of
// wrapping to a small block).
bool audioBlockBytes(int64_t frames, int64_t frameBytes, size_t *bytes);

// Resizes *block to bytes with realloc. A size of 0 frees the block and leaves the pointer null.
// On failure the block is left as it was and false is returned.
bool resizeAudioBlock(void **block, size_t bytes);

#pragma once

#include <sys/types.h>

#include <cstddef>

// The stream functions libtar reads an album package through. libtar keeps a stream as an int,
// which cannot hold a gzip stream's pointer on a 64-bit system, so the handle is the file
// descriptor under the stream and the streams are looked up by it.

// Opens path with open(2)'s flags (and mode, read when O_CREAT is given) and wraps the descriptor in
// a gzip stream: "rb" for read-only access, "wb" for write-only access. Read-write access and any
// failure give -1 with errno set. A file that is not gzip is read through unchanged.
int openGzipStream(const char *path, int flags, ...);

// Closes the stream and its descriptor; 0, or -1 with errno set (EIO when the stream ended early or
// its data was corrupt).
int closeGzipStream(int handle);

// Reads up to count bytes. A short count means the end of the data; a truncated or corrupt stream
// gives -1 with errno set, so that a cut-off package is never taken for a complete one.
ssize_t readGzipStream(int handle, void *buffer, size_t count);

ssize_t writeGzipStream(int handle, const void *buffer, size_t count);

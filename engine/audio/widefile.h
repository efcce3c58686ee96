#pragma once

#include <cstdio>

// File operations by wide-character path. The path is turned into the platform's file-name
// encoding (what QFile::encodeName gives) before it reaches the C library; the mode is plain ASCII
// such as L"rb". A null path or mode fails with errno EINVAL.
FILE *wideFopen(const wchar_t *path, const wchar_t *mode);
// Opens path for binary reading when it is a regular file or a link to one, without ever waiting
// on anything else that stands under the name (a pipe, a device): that fails at once, with errno
// EINVAL.
FILE *wideFopenRegular(const wchar_t *path);
// 0 on success, -1 with errno set otherwise, as rename() and remove().
int wideRename(const wchar_t *from, const wchar_t *to);
int wideRemove(const wchar_t *path);

#pragma once

#include <cstdio>

#include "engine/audio/audiosource.h"

// The base of file sources: reads raw interleaved samples from a file. It has no format of its own;
// a subclass fills the format fields once the file is open (a WAV source from its header), and
// until then every read fails with -1.
class CAudioFileSource : public CAudioSource
{
public:
    explicit CAudioFileSource(const wchar_t *path);
    ~CAudioFileSource() override;

    int64_t read(void **buffer, int64_t frames) override;
    bool open() override;
    virtual void close();
    // True when a file is open already (the path is then ignored); otherwise opens path for binary
    // reading when it is a regular file or a link to one, and fails at once for anything else.
    virtual bool openFile(const wchar_t *path);

    bool isEof() const;

protected:
    wchar_t *m_path;
    FILE *m_file;
};

#pragma once

#include <cstdint>
#include <cstdio>

class CAudioSource;

// Result codes of CAudioWriter::write and CAudioWavWriter::write.
enum AudioWriteResult {
    AudioWriteDone = 0,
    AudioWriteNoFileName = 2,
    AudioWriteNoSource = 3,
    AudioWriteCannotCreate = 6,
    // A write, a seek, the final flush or the close failed (a full disk, for one): the file on disk
    // is incomplete.
    AudioWriteFailed = 7,
    // The samples would not fit the 32-bit sizes of a WAV header (4 GiB); writing stopped there.
    AudioWriteTooLarge = 8
};

// Writes a whole source to a file as raw interleaved samples, pulling blocks of blockSize frames
// and releasing each before asking for the next. The source is not owned and must be open.
class CAudioWriter
{
public:
    explicit CAudioWriter(const wchar_t *fileName);
    virtual ~CAudioWriter();

    // Reads the source from its current position to its end and writes the file; an
    // AudioWriteResult.
    virtual int write();

    void setSource(CAudioSource *source);
    void setBlockSize(int frames);
    void setFileName(const wchar_t *fileName);

protected:
    // Codes 2, 3 and 6 in that order; otherwise 0 with *file open for binary writing.
    int createFile(FILE **file) const;
    // Writes every block of the source to file, adding the bytes to *written. With a limit above 0
    // it stops with AudioWriteTooLarge before *written would pass it.
    int writeBlocks(FILE *file, uint64_t *written, uint64_t limit) const;
    // Flushes and closes file; AudioWriteFailed when either fails or result already says so.
    static int finish(FILE *file, int result);

    wchar_t *m_fileName;
    int m_blockSize;
    CAudioSource *m_source;
};

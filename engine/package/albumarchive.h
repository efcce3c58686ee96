#pragma once

#include <libtar.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

enum AlbumType {
    KeyharborAlbum = 2,
    DuotrackAlbum = 3,
};

// The name with the nine characters that file systems refuse or scripts choke on removed:
// " * , : ; < > ? |. Path separators stay.
std::string sanitizeFileName(const std::string &name);

// Reads one album package (a tar archive, usually inside gzip). Every operation that needs the
// members walks the package from its start and closes it again; what a walk learns is cached.
// Errors are system error numbers, 0 on success. A package past what one package may cost the
// library (its title texts together above 1 MiB, more than 10,000 songs, or a listing of more than
// 50,000 members or 4 MiB of paths) reads as an unreadable one.
class AlbumArchive
{
public:
    explicit AlbumArchive(const char *path);
    AlbumArchive();
    ~AlbumArchive();

    AlbumArchive(const AlbumArchive &) = delete;
    AlbumArchive &operator=(const AlbumArchive &) = delete;

    void setPath(const char *path);
    std::string fileName() const;
    void setTempDir(const char *dir);

    int type();
    int songCount();
    std::string songTitle(int index);
    std::string songFileName(int index);
    std::string album();
    std::string artist();
    std::string genre();
    std::string catalogId();

    // Members are written into dir under their file names as the records name them: the Latin-1
    // text in UTF-8.
    int extractSong(int index, const char *dir);
    int extractImages(const char *dir);
    int extractAllSongs(const char *dir);
    int extractSongByTitle(const char *title, const char *dir);

private:
    enum MemberKind {
        FolderMember = 0,
        RegularMember = 1,
        OtherMember = 2,
    };

    // Called for each member header: 0 walks on, a negative value ends the walk early, a positive
    // value is an error number that ends the walk. The data of a regular member that the visitor
    // neither wrote nor read is skipped.
    using MemberVisitor = std::function<int(int kind, const std::string &path)>;

    static int memberKind(TAR *archive);
    int walkPackage(const MemberVisitor &visit);
    int copyMemberData(const std::function<bool(const char *data, size_t length)> &sink);
    int writeMember(const char *dir, const std::string &path, bool &written);
    // The title texts read while the member list is read, and the bytes they took.
    struct ListedTexts
    {
        std::vector<std::string> titles;
        std::vector<std::string> titleLines;
        size_t bytes = 0;
    };

    // Reads the data of the member a walk stands at into text, counting it into textBytes; EFBIG,
    // before reading, when that would take textBytes past the bound of all texts together.
    int readMemberText(size_t &textBytes, std::string &text);
    int extractMatching(const char *dir, const std::function<bool(const std::string &path)> &wanted,
                        int &written);

    // Reads the title texts of a "CDSONGS" or "CDTITLE" member while a walk stands at it; EFBIG
    // when they take the package past a bound.
    int readTitleMember(const std::string &path, ListedTexts &texts);
    int readMemberList();
    int readSongList();
    bool findCatalogMember();
    bool readTitleLine(size_t line, std::string &value, bool &known);
    void forget();

    std::string m_path;
    int m_type = 0;
    std::string m_genre;
    std::string m_catalogId;
    std::string m_album;
    std::string m_artist;
    std::vector<std::string> m_songTitles;
    std::vector<std::string> m_titleLines;
    std::vector<std::pair<int, std::string>> m_members;
    // The title texts met while the member list was read, and the error that ended their reading.
    std::vector<std::string> m_listedTitles;
    std::vector<std::string> m_listedTitleLines;
    int m_titleTextError = 0;
    // EFBIG once the member list found the package past a bound of what one package may cost;
    // it is then read no more.
    int m_refusal = 0;
    // Kept for callers that set it; the text members are read in memory, so nothing is written here.
    std::string m_tempDir;
    bool m_genreKnown = false;
    bool m_catalogIdKnown = false;
    bool m_albumKnown = false;
    bool m_artistKnown = false;
    TAR *m_archive = nullptr;
    tartype_t m_streamFunctions;
    size_t m_memberSize = 0;
    bool m_memberConsumed = false;
};

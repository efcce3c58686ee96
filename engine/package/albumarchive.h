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
// members walks the package from its start and closes it again; what a walk learns, a failure
// included, is cached.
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

    // What listing a package yields, from which every getter answers: each member's kind and path
    // in archive order, the titles of its "CDSONGS" members and the first lines of its "CDTITLE".
    struct Listing
    {
        std::vector<std::pair<int, std::string>> members;
        std::vector<std::string> titles;
        std::vector<std::string> titleLines;
    };

    // Reads the listing now, if it is not held yet: 0, or the error of the walk, which then answers
    // every later call without another walk. Lets a reader in another thread do the walk that the
    // getters would do, so that packages are read side by side.
    int readListing();
    // The listing held, when the package was read whole and within the bounds; false for a package
    // not read yet, unreadable or past a bound, whose listing is no answer to keep.
    bool listing(Listing &listing) const;
    // Takes a listing kept from an earlier reading of the same file in place of reading it, and
    // forgets whatever was read before. False, with nothing taken, for a listing that no package
    // within the bounds can yield: such a package has to be read, and then reads as unreadable.
    bool adoptListing(Listing listing);
    // Whether the listing is held, read or adopted, or the reading of the package failed.
    bool isListed() const;

    class Extraction;

private:
    enum MemberKind {
        FolderMember = 0,
        RegularMember = 1,
        OtherMember = 2,
    };

    // One walk through the package, open from its start: the archive and the regular member it
    // stands at.
    struct Walk
    {
        TAR *archive = nullptr;
        size_t memberSize = 0;
        bool memberPending = false;
    };

    // Called for each member header: 0 walks on, a negative value ends the walk early, a positive
    // value is an error number that ends the walk. The data of a regular member that the visitor
    // neither wrote nor read is skipped.
    using MemberVisitor = std::function<int(Walk &walk, int kind, const std::string &path)>;

    static int memberKind(TAR *archive);
    int openWalk(Walk &walk);
    // Moves to the next member: 0 there, -1 at the end of the archive, or an error number. The data
    // of the member it stood at is skipped unless it was read.
    static int nextMember(Walk &walk, int &kind, std::string &path);
    // Closes the archive: 0, or the error of the close when error is 0; else error.
    static int closeWalk(Walk &walk, int error);
    int walkPackage(const MemberVisitor &visit);
    static int copyMemberData(Walk &walk, const std::function<bool(const char *data, size_t length)> &sink);
    static int writeMember(Walk &walk, const char *dir, const std::string &path, bool &written);
    // The title texts read while the member list is read, and the bytes they took.
    struct ListedTexts
    {
        std::vector<std::string> titles;
        std::vector<std::string> titleLines;
        size_t bytes = 0;
    };

    // Reads the data of the member a walk stands at into text, counting it into textBytes; EFBIG,
    // before reading, when that would take textBytes past the bound of all texts together.
    static int readMemberText(Walk &walk, size_t &textBytes, std::string &text);
    int extractMatching(const char *dir, const std::function<bool(const std::string &path)> &wanted,
                        int &written);

    // Reads the title texts of a "CDSONGS" or "CDTITLE" member while a walk stands at it; EFBIG
    // when they take the package past a bound.
    static int readTitleMember(Walk &walk, const std::string &path, ListedTexts &texts);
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
    // The places in m_members of the song members, in song order, once a song's name was asked for.
    std::vector<size_t> m_songMembers;
    // The title texts met while the member list was read, and the error that ended their reading.
    std::vector<std::string> m_listedTitles;
    std::vector<std::string> m_listedTitleLines;
    int m_titleTextError = 0;
    // The error that ended the reading of the member list: EFBIG for a package past a bound of
    // what one package may cost, or whatever made it unreadable. It is then read no more.
    int m_listingError = 0;
    // Kept for callers that set it; the text members are read in memory, so nothing is written here.
    std::string m_tempDir;
    bool m_genreKnown = false;
    bool m_catalogIdKnown = false;
    bool m_albumKnown = false;
    bool m_artistKnown = false;
    tartype_t m_streamFunctions;
};

// Takes songs and the pictures out of one package into one folder in as few walks as it can: the
// walk stays open between songs, so songs asked for in archive order cost one walk together, and
// every picture is written as the walk passes it. Each song gives what AlbumArchive::extractSong
// gives; finish() writes the pictures not passed yet and gives what extractImages gives for them
// all. The package object must outlive it and be walked by nothing else meanwhile.
class AlbumArchive::Extraction
{
public:
    Extraction(AlbumArchive &archive, const char *dir);
    ~Extraction();

    Extraction(const Extraction &) = delete;
    Extraction &operator=(const Extraction &) = delete;

    int extractSong(int index);
    int finish();

private:
    // Walks on until the song index is reached (and returns true), or to the end when index is -1.
    // Pictures passed are written.
    int walkTo(int index, bool &reached);
    void dropWalk();

    AlbumArchive &m_archive;
    std::string m_dir;
    bool m_badDir;
    Walk m_walk;
    bool m_open = false;
    // Song members passed by the open walk.
    int m_songsPassed = 0;
    // Once a walk has reached the end every picture was written; once one failed, none is tried again.
    bool m_picturesDone = false;
    bool m_pictureFailed = false;
    int m_pictureError = 0;
    int m_picturesWritten = 0;
};

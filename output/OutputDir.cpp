#include "output/OutputDir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <pthread.h>

#include "core/CorvalenError.h"
#include "output/OutputFile.h"

namespace corvalen {

[[noreturn]] void ThrowFileError(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:  // a directory stands where the file should go
            throw CorvalenError(msg::FileAccessDenied);
        case ENOENT:
        case ENOTDIR:
            throw CorvalenError(msg::PathNotFound);
        case ENOSPC:
        case EDQUOT:
            throw CorvalenError(msg::DiskFull);
        case EMFILE:
        case ENFILE:
            throw CorvalenError(msg::TooManyOpenFiles);
        case ENAMETOOLONG:
        case EINVAL:
            throw CorvalenError(msg::InvalidFilename);
        default:
            throw CorvalenError("I/O error " + std::to_string(error));
    }
}

namespace {

// ---- the temporaries being written, for the signal handlers ----
//
// A slot holds the folder and name of one temporary. Its state moves
//   Free -> Filling (a writer took it) -> Creating (name set, file about to be made)
//        -> Live (file made) -> Free (renamed or removed)
// and the handler moves Creating and Live to Claimed, removing the name. A writer that finds its
// slot Claimed after making the file removes the file itself, marks the slot Done and waits for
// the end; the handler waits (briefly) for such writers before it ends the process. Everything
// the handler touches is a lock-free atomic or a name written before the slot became Creating.
enum : int { Free, Filling, Creating, Live, Claimed, Done };

constexpr std::size_t SlotCount = 1024;
constexpr std::size_t NameSize = 64;

struct TSlot {
    std::atomic<int> FState{Free};
    std::atomic<long> FWriter{0};  // thread id of the writer while Creating
    int FDir = -1;
    char FName[NameSize] = {};
};

TSlot Slots[SlotCount];
std::atomic<bool> Exiting{false};
std::atomic<unsigned long long> TempCounter{0};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<long>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);

long ThreadId() { return static_cast<long>(::syscall(SYS_gettid)); }

[[noreturn]] void WaitForTheEnd() {
    for (;;) ::pause();
}

// A write that fails while a signal handler removes the temporaries (its own among them) waits
// for the end instead of reporting the failure.
void StopIfEnding() {
    if (Exiting.load()) WaitForTheEnd();
}

// The hidden folder of a TNewFolder until it is published: the handler removes it with its
// files. State 0: none; 1: registered; 2: being renamed (the handler looks whether it still
// stands under its hidden name); 3: being registered.
std::atomic<int> PublishState{0};
int PublishParentFd = -1;
char PublishName[NameSize] = {};

struct TDirent64 {
    unsigned long long FIno;
    long long FOff;
    unsigned short FRecLen;
    unsigned char FType;
    char FName[1];
};

// Removes the folder name of parent with the files in it, with system calls alone (safe in a
// signal handler). Entries that are folders themselves are left, and so is the folder then.
void RemoveFolder(int parent, const char* name) {
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    alignas(8) static char buffer[16384];
    for (bool removed = true; removed;) {
        removed = false;
        ::lseek(fd, 0, SEEK_SET);
        for (;;) {
            const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
            if (n <= 0) break;
            for (long at = 0; at < n;) {
                const auto* entry = reinterpret_cast<const TDirent64*>(buffer + at);
                at += entry->FRecLen;
                const char* entryName = entry->FName;
                if (entryName[0] == '.' &&
                    (entryName[1] == 0 || (entryName[1] == '.' && entryName[2] == 0)))
                    continue;
                if (::unlinkat(fd, entryName, 0) == 0) removed = true;
            }
        }
    }
    ::close(fd);
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

void RemovePublishingFolder() {
    int state = PublishState.load();
    if (state != 1 && state != 2) return;
    if (state == 2) {
        // Renamed already when the hidden name is gone: the folder is whole and stays.
        struct stat info {};
        if (::fstatat(PublishParentFd, PublishName, &info, AT_SYMLINK_NOFOLLOW) != 0) return;
    }
    RemoveFolder(PublishParentFd, PublishName);
}

extern "C" void OnTerminatingSignal(int signal) {
    Exiting.store(true);
    const long self = ThreadId();
    bool waiting = false;
    for (TSlot& slot : Slots) {
        int state = slot.FState.load();
        if ((state == Live || state == Creating) && slot.FState.compare_exchange_strong(state, Claimed)) {
            ::unlinkat(slot.FDir, slot.FName, 0);
            waiting = waiting || (state == Creating && slot.FWriter.load() != self);
        }
    }
    // Writers that were making their file when the slot was claimed remove it themselves.
    for (int round = 0; waiting && round < 2000; ++round) {
        waiting = false;
        for (TSlot& slot : Slots)
            waiting = waiting || (slot.FState.load() == Claimed && slot.FWriter.load() != 0 &&
                                  slot.FWriter.load() != self);
        if (waiting) {
            const timespec pause{0, 1000000};
            ::nanosleep(&pause, nullptr);
        }
    }
    RemovePublishingFolder();
    ::_exit(128 + signal);
}

// A temporary being written: its slot in the table, and its name.
class TTemporary {
public:
    explicit TTemporary(int dir) {
        for (std::size_t i = 0; i < SlotCount && !FSlot; ++i) {
            int expected = Free;
            if (Slots[i].FState.compare_exchange_strong(expected, Filling)) FSlot = &Slots[i];
        }
        // With every slot taken the file is still written, only not known to the handlers.
        FName = ".corvalen-" + std::to_string(::getpid()) + "-" + std::to_string(TempCounter++) +
                ".tmp";
        if (FSlot) {
            FSlot->FDir = dir;
            std::memcpy(FSlot->FName, FName.c_str(), FName.size() + 1);
        }
    }
    ~TTemporary() {
        if (!FSlot) return;
        int state = Live;
        if (!FSlot->FState.compare_exchange_strong(state, Free)) {
            state = Filling;
            FSlot->FState.compare_exchange_strong(state, Free);
        }
    }
    TTemporary(const TTemporary&) = delete;
    TTemporary& operator=(const TTemporary&) = delete;

    const char* Name() const { return FName.c_str(); }

    // Creates the file (O_EXCL) in dir; returns the descriptor, or -1 with errno set.
    int Create(int dir) {
        if (!FSlot) return ::openat(dir, Name(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        FSlot->FWriter.store(ThreadId());
        FSlot->FState.store(Creating);
        if (Exiting.load()) {  // nothing made: the handler need not wait for this writer
            FSlot->FWriter.store(0);
            WaitForTheEnd();
        }
        const int fd = ::openat(dir, Name(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        const int error = errno;
        int state = Creating;
        if (!FSlot->FState.compare_exchange_strong(state, fd >= 0 ? Live : Filling)) {
            // The process is ending: the handler may have looked for the file before it existed.
            if (fd >= 0) ::unlinkat(dir, Name(), 0);
            FSlot->FWriter.store(0);
            FSlot->FState.store(Done);
            WaitForTheEnd();
        }
        FSlot->FWriter.store(0);
        errno = error;
        return fd;
    }

    // A name already in use: the next one.
    void Rename() {
        FName = ".corvalen-" + std::to_string(::getpid()) + "-" + std::to_string(TempCounter++) +
                ".tmp";
        if (FSlot) std::memcpy(FSlot->FName, FName.c_str(), FName.size() + 1);
    }

private:
    TSlot* FSlot = nullptr;
    std::string FName;
};

// Writes head + body to fd; returns 0 or the errno value of the failure.
int WriteAll(int fd, std::string_view head, std::string_view body) {
    iovec pieces[2] = {{const_cast<char*>(head.data()), head.size()},
                       {const_cast<char*>(body.data()), body.size()}};
    std::size_t first = 0;
    for (;;) {
        while (first < 2 && pieces[first].iov_len == 0) ++first;
        if (first == 2) return 0;
        const ssize_t written = ::writev(fd, pieces + first, static_cast<int>(2 - first));
        if (written < 0) {
            if (errno != EINTR) return errno;
            continue;
        }
        // Past what was written; a piece written in part starts further on.
        auto done = static_cast<std::size_t>(written);
        for (; first < 2 && done >= pieces[first].iov_len; ++first) done -= pieces[first].iov_len;
        if (first < 2) {
            pieces[first].iov_base = static_cast<char*>(pieces[first].iov_base) + done;
            pieces[first].iov_len -= done;
        }
    }
}

// fsync, where the file system has it.
int SyncFd(int fd) {
    while (::fsync(fd) != 0) {
        if (errno == EINTR) continue;
        if (errno == EINVAL || errno == ENOTSUP) return 0;  // nothing to flush on this kind of file
        return errno;
    }
    return 0;
}

// Renames temp to name in dir unless something stands at name. Returns 0, EEXIST when a file was
// there, or another errno value.
int RenameNoReplace(int dir, const char* temp, const std::string& name) {
    if (::renameat2(dir, temp, dir, name.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
    // The file system cannot rename without replacing: a hard link cannot replace either.
    if (::linkat(dir, temp, dir, name.c_str(), 0) == 0) {
        ::unlinkat(dir, temp, 0);
        return 0;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != ENOSYS) return errno;
    // No hard links either: look, then rename.
    struct stat info {};
    if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    return ::renameat(dir, temp, dir, name.c_str()) == 0 ? 0 : errno;
}

}  // namespace

TOutputDir::TOutputDir(const std::string& path, bool sync) : FPath(path), FSync(sync) {
    const char* name = path.empty() ? "." : path.c_str();
    FFd = ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FFd < 0 && errno == EACCES) {
        // A folder we may write into but not list: its entries are reached all the same, only
        // the folder itself cannot be flushed or listed.
        FFd = ::open(name, O_PATH | O_DIRECTORY | O_CLOEXEC);
        FListable = false;
    }
    if (FFd < 0) ThrowFileError(errno);
}

TOutputDir::TOutputDir(const std::string& path, bool sync, std::string shownPath)
    : TOutputDir(path, sync) {
    FPath = std::move(shownPath);
}

TOutputDir::~TOutputDir() {
    if (FFd >= 0) ::close(FFd);
}

std::string TOutputDir::PathOf(std::string_view name) const { return JoinOutputPath(FPath, name); }

bool TOutputDir::Exists(std::string_view name) const {
    struct stat info {};
    return ::fstatat(FFd, std::string(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

namespace {

// Creates the temporary's file in dir, taking the next name while one is in use. Returns the
// descriptor; throws the file error.
int CreateTemporary(TTemporary& temp, int dir) {
    for (int attempt = 0;; ++attempt) {
        const int fd = temp.Create(dir);
        if (fd >= 0) return fd;
        if (errno != EEXIST || attempt > 100) {
            const int error = errno;
            StopIfEnding();
            ThrowFileError(error);
        }
        temp.Rename();
    }
}

}  // namespace

struct TOutputDir::TPrepared::TFile {
    explicit TFile(int dir) : FDir(dir) {}
    ~TFile() {
        if (FFd >= 0) ::close(FFd);  // an unnamed file goes with its last descriptor
        if (FTemp && FMade) ::unlinkat(FDir, FTemp->Name(), 0);
    }
    int FDir;
    int FFd = -1;                       // the unnamed file, open until it is linked
    std::unique_ptr<TTemporary> FTemp;  // or a named temporary
    bool FMade = false;                 // which exists under its name
};

bool TOutputDir::TPrepared::Unnamed() const noexcept { return FFile && !FFile->FTemp && FFile->FFd >= 0; }

std::string TOutputDir::TPrepared::Read() const {
    std::string bytes;
    int fd = FFile ? FFile->FFd : -1;
    const bool named = FFile && FFile->FTemp;
    if (named) fd = ::openat(FFile->FDir, FFile->FTemp->Name(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) ThrowFileError(FFile ? errno : EINVAL);
    struct stat info {};
    int error = ::fstat(fd, &info) == 0 ? 0 : errno;
    if (error == 0) {
        bytes.resize(static_cast<std::size_t>(info.st_size));
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t got = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                error = got < 0 ? errno : EIO;
                break;
            }
            done += static_cast<std::size_t>(got);
        }
    }
    if (named) ::close(fd);
    if (error != 0) ThrowFileError(error);
    return bytes;
}

TOutputDir::TPrepared::TPrepared() = default;
TOutputDir::TPrepared::~TPrepared() = default;
TOutputDir::TPrepared::TPrepared(TPrepared&&) noexcept = default;
TOutputDir::TPrepared& TOutputDir::TPrepared::operator=(TPrepared&&) noexcept = default;

TOutputDir::TPrepared TOutputDir::Prepare(std::string_view head, std::string_view body) {
    TPrepared prepared;
    prepared.FFile = std::make_unique<TPrepared::TFile>(FFd);
    TPrepared::TFile& file = *prepared.FFile;
    int fd = ::openat(FFd, ".", O_RDWR | O_TMPFILE | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            const int error = errno;
            StopIfEnding();
            ThrowFileError(error);
        }
        // No unnamed files here: a temporary beside the file.
        file.FTemp = std::make_unique<TTemporary>(FFd);
        fd = CreateTemporary(*file.FTemp, FFd);
        file.FMade = true;
    }
    int error = WriteAll(fd, head, body);
    if (error == 0 && FSync) error = SyncFd(fd);
    if (file.FTemp) {
        if (::close(fd) != 0 && error == 0) error = errno;
    } else {
        file.FFd = fd;
    }
    if (error != 0) {
        prepared = TPrepared();  // nothing stays
        StopIfEnding();
        ThrowFileError(error);
    }
    return prepared;
}

int TOutputDir::OpenUnnamedFile() const { return ::openat(FFd, ".", O_RDWR | O_TMPFILE | O_CLOEXEC, 0600); }

bool TOutputDir::MakesUnnamedFiles() const {
    const int fd = OpenUnnamedFile();
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

TOutputDir::TCommit TOutputDir::Commit(TPrepared& prepared, std::string_view nameView, bool keep) {
    const std::string name(nameView);
    TPrepared::TFile& file = *prepared.FFile;
    int error = 0;
    if (file.FTemp) {
        error = RenameNoReplace(FFd, file.FTemp->Name(), name);
        if (error == 0) file.FMade = false;  // it is the file now
    } else {
        // A link never replaces; by the descriptor where that is allowed, else by its name
        // under /proc.
        if (::linkat(file.FFd, "", FFd, name.c_str(), AT_EMPTY_PATH) != 0) {
            error = errno;
            if (error == ENOENT || error == EPERM || error == EINVAL) {
                const std::string self = "/proc/self/fd/" + std::to_string(file.FFd);
                error = ::linkat(AT_FDCWD, self.c_str(), FFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
            }
        }
    }
    if (error == EEXIST) return TCommit::Exists;
    if (error == 0 || !keep) prepared = TPrepared();
    StopIfEnding();
    return error == 0 ? TCommit::Written : TCommit::NotDone;
}

TOutputDir::TPut TOutputDir::Put(std::string_view nameView, std::string_view head,
                                 std::string_view body, bool replace) {
    const std::string name(nameView);
    TTemporary temp(FFd);
    const int fd = CreateTemporary(temp, FFd);

    struct stat target {};
    if (replace && ::fstatat(FFd, name.c_str(), &target, 0) == 0 && S_ISREG(target.st_mode))
        (void)::fchmod(fd, target.st_mode & 07777);
    int error = WriteAll(fd, head, body);
    if (error == 0 && FSync) error = SyncFd(fd);
    if (::close(fd) != 0 && error == 0) error = errno;
    bool found = false;
    if (error == 0) {
        if (replace) {
            if (::renameat(FFd, temp.Name(), FFd, name.c_str()) != 0) error = errno;
        } else {
            error = RenameNoReplace(FFd, temp.Name(), name);
            found = error == EEXIST;
        }
    }
    if (error != 0) {
        ::unlinkat(FFd, temp.Name(), 0);
        StopIfEnding();
        if (found) return TPut::Exists;
        ThrowFileError(error);
    }
    return TPut::Written;
}

void TOutputDir::Sync() {
    if (!FSync || !FListable) return;
    if (const int error = SyncFd(FFd); error != 0) ThrowFileError(error);
}

bool IsTemporaryName(std::string_view name, long* pid) {
    constexpr std::string_view prefix = ".corvalen-", suffix = ".tmp";
    if (name.size() <= prefix.size() + suffix.size() || name.substr(0, prefix.size()) != prefix ||
        name.substr(name.size() - suffix.size()) != suffix)
        return false;
    const std::string_view middle =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const std::size_t dash = middle.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == middle.size() || dash > 9)
        return false;
    long value = 0;
    for (std::size_t i = 0; i < middle.size(); ++i) {
        if (i == dash) continue;
        if (middle[i] < '0' || middle[i] > '9') return false;
        if (i < dash) value = value * 10 + (middle[i] - '0');
    }
    if (pid) *pid = value;
    return true;
}

namespace {

// ".corvalen-record-PID.tmp": the temporary of a window record written by earlier versions.
bool IsOldRecordTemporaryName(std::string_view name, long* pid) {
    constexpr std::string_view prefix = ".corvalen-record-", suffix = ".tmp";
    if (name.size() <= prefix.size() + suffix.size() || name.substr(0, prefix.size()) != prefix ||
        name.substr(name.size() - suffix.size()) != suffix)
        return false;
    const std::string_view digits =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.size() > 9) return false;
    long value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    *pid = value;
    return true;
}

// Whether pid names a process that no longer runs (not this one, and signalling it says so).
bool ProcessGone(long pid) {
    if (pid == static_cast<long>(::getpid()) || pid <= 0) return false;
    // A process of that id that we may not signal still runs.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Removes the hidden folder name (of a new folder that was never published) from parent when it
// is ours and holds nothing but regular files of ours: what a save leaves when it is killed. A
// folder with anything else in it stays whole. True when it was removed.
bool RemoveLeftFolder(int parent, const char* name) {
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid()) {
        ::close(fd);
        return false;
    }
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return false;
    }
    std::vector<std::string> files;
    bool onlyFiles = true;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view entryName = entry->d_name;
        if (entryName == "." || entryName == "..") continue;
        struct stat file {};
        if (::fstatat(::dirfd(listing), entry->d_name, &file, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(file.st_mode) || file.st_uid != ::geteuid()) {
            onlyFiles = false;
            break;
        }
        files.emplace_back(entryName);
    }
    if (onlyFiles)
        for (const std::string& file : files) (void)::unlinkat(::dirfd(listing), file.c_str(), 0);
    ::closedir(listing);
    return onlyFiles && ::unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

// The hidden folders of new folders in the folder fd whose saves were killed (see RemoveLeftFolder);
// returns how many were removed.
std::size_t RemoveLeftFolders(int fd) {
    const int listed = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return 0;
    DIR* listing = ::fdopendir(listed);
    if (!listing) {
        ::close(listed);
        return 0;
    }
    std::vector<std::string> left;
    while (const dirent* entry = ::readdir(listing)) {
        long pid = 0;
        if (!IsTemporaryName(entry->d_name, &pid) || !ProcessGone(pid)) continue;
        struct stat info {};
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode))
            left.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    std::size_t removed = 0;
    for (const std::string& name : left) removed += RemoveLeftFolder(fd, name.c_str());
    return removed;
}

}  // namespace

std::size_t TOutputDir::RemoveStaleTemporaries() {
    if (!FListable) return 0;
    const int fd = ::openat(FFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return 0;
    }
    std::size_t removed = 0;
    const long self = static_cast<long>(::getpid());
    while (const dirent* entry = ::readdir(listing)) {
        long pid = 0;
        if (!IsTemporaryName(entry->d_name, &pid) && !IsOldRecordTemporaryName(entry->d_name, &pid))
            continue;
        if (pid == self || pid <= 0) continue;
        // A process of that id that we may not signal still runs: its file stays.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        struct stat info {};
        if (::fstatat(FFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (::unlinkat(FFd, entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(listing);
    return removed + RemoveLeftFolders(FFd);
}

TNewFolder::TNewFolder(const std::string& path) {
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const std::size_t slash = folder.rfind('/');
    const std::string parent = slash == std::string::npos ? std::string()
                               : slash == 0               ? std::string("/")
                                                          : folder.substr(0, slash);
    FName = slash == std::string::npos ? folder : folder.substr(slash + 1);
    if (FName.empty() || FName == "." || FName == ".." || FName == "/") return;
    FParentFd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FParentFd < 0) return;
    struct stat info {};
    int expected = 0;
    if (::fstatat(FParentFd, FName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 ||
        !PublishState.compare_exchange_strong(expected, 3)) {
        ::close(FParentFd);
        FParentFd = -1;
        return;
    }
    (void)RemoveLeftFolders(FParentFd);
    FHiddenName = ".corvalen-" + std::to_string(::getpid()) + "-" +
                  std::to_string(TempCounter++) + ".tmp";
    PublishParentFd = FParentFd;
    std::memcpy(PublishName, FHiddenName.c_str(), FHiddenName.size() + 1);
    PublishState.store(1);
    if (::mkdirat(FParentFd, FHiddenName.c_str(), 0777) == 0)
        FHiddenFd = ::openat(FParentFd, FHiddenName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FHiddenFd < 0) {
        ::unlinkat(FParentFd, FHiddenName.c_str(), AT_REMOVEDIR);
        PublishState.store(0);
        ::close(FParentFd);
        FParentFd = -1;
        return;
    }
    FHiddenPath = JoinOutputPath(parent, FHiddenName);
}

TNewFolder::~TNewFolder() {
    if (FHiddenFd >= 0) {
        Remove();
        ::close(FHiddenFd);
    }
    if (FParentFd >= 0) ::close(FParentFd);
}

void TNewFolder::Remove() {
    if (PublishState.load() == 0) return;  // published
    RemoveFolder(FParentFd, FHiddenName.c_str());
    PublishState.store(0);
}

bool TNewFolder::Publish(bool sync) {
    if (sync) (void)SyncFd(FHiddenFd);
    sigset_t block, previous;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &block, &previous);
    PublishState.store(2);
    const bool renamed = ::renameat(FParentFd, FHiddenName.c_str(), FParentFd, FName.c_str()) == 0;
    PublishState.store(renamed ? 0 : 1);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (renamed && sync) (void)SyncFd(FParentFd);
    return renamed;
}

int TNewFolder::MoveFile(TOutputDir& dir, const std::string& name, bool replace) {
    if (replace) {
        struct stat target {};
        if (::fstatat(dir.FFd, name.c_str(), &target, 0) == 0 && S_ISREG(target.st_mode))
            (void)::fchmodat(FHiddenFd, name.c_str(), target.st_mode & 07777, 0);
        return ::renameat(FHiddenFd, name.c_str(), dir.FFd, name.c_str()) == 0 ? 0 : errno;
    }
    if (::renameat2(FHiddenFd, name.c_str(), dir.FFd, name.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
    if (::linkat(FHiddenFd, name.c_str(), dir.FFd, name.c_str(), 0) != 0) return errno;
    ::unlinkat(FHiddenFd, name.c_str(), 0);
    return 0;
}

void TNewFolder::DropFile(const std::string& name) { ::unlinkat(FHiddenFd, name.c_str(), 0); }

void RemoveTemporariesOnSignals() {
    for (const int signal : {SIGINT, SIGTERM}) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = OnTerminatingSignal;
        sigemptyset(&action.sa_mask);
        sigaddset(&action.sa_mask, SIGINT);
        sigaddset(&action.sa_mask, SIGTERM);
        ::sigaction(signal, &action, nullptr);
    }
}

}  // namespace corvalen

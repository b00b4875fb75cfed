#pragma once
// The folder a save writes into, opened once. Every file of the save is created, written, synced
// and renamed relative to the open folder, so a folder that is renamed or swapped while the save
// runs neither receives a file meant for another place nor keeps a stray temporary.
//
// Each file is written to a temporary ".corvalen-PID-N.tmp" beside it and renamed into place when
// it is complete (a file prepared ahead by Prepare may instead be an unnamed file of the folder,
// linked into place). A file that is not meant to replace anything is renamed without replacing: when
// a file of that name has appeared meanwhile, nothing is written and Put says so, and the caller
// treats it as an existing file. Temporaries being written are known to the signal handlers that
// RemoveTemporariesOnSignals installs.
//
// One TOutputDir may be used by several threads at once, each writing files of other names.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace corvalen {

// Throws CorvalenError with the message of the platform's file error for errno value error:
// "File access denied", "Path not found", "Disk full", "Too many open files", "Invalid filename"
// or "I/O error <n>".
[[noreturn]] void ThrowFileError(int error);

class TNewFolder;

class TOutputDir {
public:
    // Opens the folder at path ("" is the current folder). sync: each file is flushed to the disk
    // before its rename and the folder by Sync(). Throws the file error of the open.
    explicit TOutputDir(const std::string& path, bool sync = true);
    // The same for the folder at path, which messages show as shownPath (a folder written
    // before it takes its name).
    TOutputDir(const std::string& path, bool sync, std::string shownPath);
    ~TOutputDir();
    TOutputDir(const TOutputDir&) = delete;
    TOutputDir& operator=(const TOutputDir&) = delete;

    const std::string& Path() const { return FPath; }
    // The path of name in the folder as messages show it: JoinOutputPath(Path(), name).
    std::string PathOf(std::string_view name) const;

    // Whether anything (a file, a folder, a dangling link) stands at name.
    bool Exists(std::string_view name) const;

    enum class TPut { Written, Exists };
    // Writes head + body as the file name. replace: a file at name is replaced and its permission
    // bits are kept. Otherwise a file found at name at the moment of the rename stays untouched,
    // the temporary is removed and Exists is returned. On a failure the temporary is removed, any
    // previous file stays whole, and the file error is thrown.
    TPut Put(std::string_view name, std::string_view head, std::string_view body, bool replace);

    // A file written ahead of its turn, to be put in place by Commit, perhaps on another
    // thread; dropping it removes what was written. Where the file system has them it is an
    // unnamed file of the folder (nothing of it is left behind in any case), else a temporary.
    class TPrepared {
    public:
        TPrepared();
        ~TPrepared();
        TPrepared(TPrepared&&) noexcept;
        TPrepared& operator=(TPrepared&&) noexcept;
        explicit operator bool() const noexcept { return FFile != nullptr; }
        // An unnamed file (nothing of it stands in any folder), which any folder of the same
        // file system can take by Commit; a temporary belongs to the folder that made it.
        bool Unnamed() const noexcept;
        // The bytes written. Throws the file error.
        std::string Read() const;

    private:
        friend class TOutputDir;
        struct TFile;
        std::unique_ptr<TFile> FFile;
    };
    // Writes head + body ahead (synced when syncing). Throws the file error; nothing stays
    // behind then.
    TPrepared Prepare(std::string_view head, std::string_view body);
    // Whether Prepare makes unnamed files here (tried once, nothing left behind).
    bool MakesUnnamedFiles() const;
    // A new unnamed file of the folder open for reading and writing (the caller closes it), or
    // -1 where there are none.
    int OpenUnnamedFile() const;
    enum class TCommit { Written, Exists, NotDone };
    // Puts a prepared file in place as name without replacing anything: Written (the prepared
    // file is used up), Exists (something stands at name; the prepared file stays for another
    // try), or NotDone for any other failure (the prepared file is dropped; Put then writes the
    // file the ordinary way and reports what stands in its way).
    // keep: a NotDone file stays too (for Read).
    TCommit Commit(TPrepared& file, std::string_view name, bool keep = false);

    // Flushes the folder's entries to the disk (when syncing). Throws the file error.
    void Sync();

    // Removes the temporaries of this program (".corvalen-PID-N.tmp", regular files) whose
    // process no longer runs, and the hidden folders of the same name that a killed save into a
    // new folder left (only when they are ours and hold nothing but regular files of ours);
    // returns how many were removed. Errors are ignored.
    std::size_t RemoveStaleTemporaries();

private:
    friend class TNewFolder;
    std::string FPath;  // as messages show it
    int FFd = -1;
    bool FSync = true;
    bool FListable = true;  // opened for reading, not only as a path
};

// A folder that does not exist yet, made whole before it appears: its files are written into a
// hidden folder beside it (".corvalen-PID-N.tmp"), which Publish renames onto the folder's name
// in one step. Until then SIGINT and SIGTERM (RemoveTemporariesOnSignals) remove the hidden
// folder with everything in it; so does dropping it unpublished.
class TNewFolder {
public:
    // Makes the hidden folder beside path; nothing (operator bool false) when something stands at
    // path or the hidden folder cannot be made. Hidden folders beside it that killed saves left
    // are removed first, as RemoveStaleTemporaries removes them.
    explicit TNewFolder(const std::string& path);
    ~TNewFolder();
    TNewFolder(const TNewFolder&) = delete;
    TNewFolder& operator=(const TNewFolder&) = delete;
    explicit operator bool() const noexcept { return FHiddenFd >= 0; }

    const std::string& HiddenPath() const { return FHiddenPath; }
    // Renames the hidden folder onto the folder's name (an empty folder standing there is
    // replaced) with the signals held back, so that a signal comes either before (nothing is
    // left) or after (the folder stays whole). False when a folder with files stands there: the
    // hidden one stays for the caller to move its files one by one (MoveFile), then to drop.
    bool Publish(bool sync);
    // Moves name from the hidden folder into dir without replacing (replace: replacing, the
    // permission bits of the replaced file kept). Returns 0, EEXIST, or another errno value.
    int MoveFile(TOutputDir& dir, const std::string& name, bool replace);
    // Removes name from the hidden folder.
    void DropFile(const std::string& name);

private:
    void Remove();
    int FParentFd = -1;
    int FHiddenFd = -1;
    std::string FName;        // the folder's name in its parent
    std::string FHiddenName;  // the hidden folder's
    std::string FHiddenPath;
};

// Installs handlers for SIGINT and SIGTERM that remove every temporary being written through a
// TOutputDir and end the process with status 128 + the signal number (130, 143). A signal that is
// ignored when this is called stays ignored. Call once, early in main.
void RemoveTemporariesOnSignals();

// Whether name is one of this program's temporaries; pid receives the process id in it.
bool IsTemporaryName(std::string_view name, long* pid = nullptr);

}  // namespace corvalen

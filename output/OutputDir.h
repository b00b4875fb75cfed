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

class TOutputDir {
public:
    // Opens the folder at path ("" is the current folder). sync: each file is flushed to the disk
    // before its rename and the folder by Sync(). Throws the file error of the open.
    explicit TOutputDir(const std::string& path, bool sync = true);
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
    // process no longer runs; returns how many were removed. Errors are ignored.
    std::size_t RemoveStaleTemporaries();

private:
    std::string FPath;
    int FFd = -1;
    bool FSync = true;
    bool FListable = true;  // opened for reading, not only as a path
};

// Installs handlers for SIGINT and SIGTERM that remove every temporary being written through a
// TOutputDir and end the process with status 128 + the signal number (130, 143). A signal that is
// ignored when this is called stays ignored. Call once, early in main.
void RemoveTemporariesOnSignals();

// Whether name is one of this program's temporaries; pid receives the process id in it.
bool IsTemporaryName(std::string_view name, long* pid = nullptr);

}  // namespace corvalen

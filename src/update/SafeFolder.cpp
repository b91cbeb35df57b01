/*
 * Carries out the update's file operations below the program folder relative to open folder
 * descriptors, never by whole path. checkPath only looks, walking the parts with fstatat and
 * openat. openFolders walks the same way but makes missing folders and returns the innermost one,
 * in which createFile makes a new file; replaceFile then moves that file over its target, and
 * undoReplace reverses the move. Each descriptor opened on the way belongs to a FolderFd, so it
 * closes as the walk moves on or returns.
 */
#include "SafeFolder.h"

#include <QFile>
#include <QList>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio> // renameat2

namespace tolvane::update {

namespace {

QByteArray encoded(const QString& name) {
    return QFile::encodeName(name);
}

int openFolderAt(int at, const QByteArray& name) {
    return ::openat(at, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// What is at name in folder at: 0 (nothing), S_IFREG, S_IFDIR, or another
// type (S_IFLNK for a link); -1 on failure.
int kindAt(int at, const QByteArray& name) {
    // AT_SYMLINK_NOFOLLOW reports a link as S_IFLNK instead of the type of what it points to.
    struct stat st {};
    if (::fstatat(at, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : -1;
    return static_cast<int>(st.st_mode & S_IFMT);
}

} // namespace

FolderFd::~FolderFd() {
    if (fd_ >= 0)
        ::close(fd_);
}

FolderFd& FolderFd::operator=(FolderFd&& other) noexcept {
    if (this != &other) {
        // The self-move guard keeps the descriptor from being closed and then handed back to
        // itself.
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

FolderFd FolderFd::open(const QString& path) {
    // Only this folder is opened by its full path; every folder below it is reached from its
    // parent's descriptor.
    return FolderFd(::open(encoded(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

PathState checkPath(const FolderFd& root, const QStringList& parts) {
    if (!root.valid() || parts.isEmpty())
        return PathState::Failed;
    // Holds the folder being walked, so that `at` stays valid; the first step uses root directly.
    FolderFd current;
    int at = root.get();
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QByteArray name = encoded(parts[i]);
        const int kind = kindAt(at, name);
        if (kind < 0)
            return PathState::Failed;
        // A missing part means nothing below it exists, so the rest is not checked: with parts
        // {"lib", "x.so"} and no lib, the result is Ok at once.
        if (kind == 0)
            return PathState::Ok; // made when it is written
        const bool last = i == parts.size() - 1;
        // Folders on the way must be S_IFDIR and the last part S_IFREG; a folder where the file
        // belongs, or a link anywhere, gives Link.
        if (kind != (last ? S_IFREG : S_IFDIR))
            return PathState::Link;
        if (last)
            return PathState::Ok;
        FolderFd next(openFolderAt(at, name));
        if (!next.valid())
            return errno == ELOOP || errno == ENOTDIR ? PathState::Link : PathState::Failed;
        current = std::move(next);
        at = current.get();
    }
    return PathState::Ok;
}

FolderFd openFolders(const FolderFd& root, const QStringList& parts, PathState* state,
                     std::vector<MadeFolder>* made) {
    *state = PathState::Failed;
    if (!root.valid() || parts.isEmpty())
        return {};
    // A duplicate, so that the returned FolderFd is owned apart from root; with a single part the
    // loop does not run and this duplicate is the result.
    FolderFd current(::fcntl(root.get(), F_DUPFD_CLOEXEC, 0));
    for (qsizetype i = 0; current.valid() && i + 1 < parts.size(); ++i) {
        const QByteArray name = encoded(parts[i]);
        // An existing folder (EEXIST) is reused; only folders made here are recorded, each with a
        // duplicate of its parent so the caller can remove it later.
        if (::mkdirat(current.get(), name.constData(), 0755) == 0) {
            if (made)
                made->push_back({FolderFd(::fcntl(current.get(), F_DUPFD_CLOEXEC, 0)), parts[i]});
        } else if (errno != EEXIST) {
            return {};
        }
        // Opened with O_NOFOLLOW even just after mkdirat, since a link could take the new folder's
        // place in between.
        FolderFd next(openFolderAt(current.get(), name));
        if (!next.valid()) {
            if (errno == ELOOP || errno == ENOTDIR)
                *state = PathState::Link;
            return {};
        }
        current = std::move(next);
    }
    // State becomes Ok only when every folder on the way opened; each early return leaves Failed,
    // or Link.
    if (current.valid())
        *state = PathState::Ok;
    return current;
}

int createFile(const FolderFd& folder, const QString& name) {
    // O_EXCL fails when anything is already at the name, a link included, so the descriptor is
    // always of a new file.
    return ::openat(folder.get(), encoded(name).constData(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

PathState replaceFile(const FolderFd& fromFolder, const QString& from, const FolderFd& toFolder,
                      const QString& to, bool* undoable) {
    *undoable = false;
    const QByteArray source = encoded(from);
    const QByteArray target = encoded(to);
    // The target's kind decides the rename mode below.
    const int kind = kindAt(toFolder.get(), target);
    if (kind < 0)
        return PathState::Failed;
    if (kind != 0 && kind != S_IFREG)
        return PathState::Link;
    // An exchange leaves the old file at from; a new name is taken only if
    // nothing appeared there meanwhile. Either can be taken back.
    const unsigned flags = kind == 0 ? RENAME_NOREPLACE : RENAME_EXCHANGE;
    // With RENAME_NOREPLACE the file simply moves to the new name; with RENAME_EXCHANGE the old
    // target ends up at from.
    if (::renameat2(fromFolder.get(), source.constData(), toFolder.get(), target.constData(),
                    flags) == 0) {
        *undoable = true;
        return PathState::Ok;
    }
    // EINVAL and ENOSYS come from a file system without these flags, EEXIST from a name that
    // appeared under NOREPLACE, ENOENT from a target gone before an exchange; only these fall
    // through, with *undoable left false.
    if (errno != EINVAL && errno != ENOSYS && errno != EEXIST && errno != ENOENT)
        return PathState::Failed;
    // A file system without exchanges, or the target changed since it was
    // looked at: a plain rename, which replaces a link itself if one is there.
    return ::renameat(fromFolder.get(), source.constData(), toFolder.get(), target.constData()) == 0
               ? PathState::Ok
               : PathState::Failed;
}

bool undoReplace(const FolderFd& fromFolder, const QString& from, const FolderFd& toFolder,
                 const QString& to) {
    const QByteArray source = encoded(from);
    const QByteArray target = encoded(to);
    // A plain file at from means the replace was an exchange, and exchanging again restores both
    // names; otherwise the new file is moved back from to, where nothing stood before.
    if (kindAt(fromFolder.get(), source) == S_IFREG)
        return ::renameat2(fromFolder.get(), source.constData(), toFolder.get(), target.constData(),
                           RENAME_EXCHANGE) == 0;
    return ::renameat2(toFolder.get(), target.constData(), fromFolder.get(), source.constData(),
                       RENAME_NOREPLACE) == 0;
}

bool removeFolderOfFiles(const FolderFd& root, const QString& name) {
    const QByteArray folderName = encoded(name);
    const int kind = kindAt(root.get(), folderName);
    // Nothing at the name counts as already removed.
    if (kind == 0)
        return true;
    if (kind != S_IFDIR)
        return ::unlinkat(root.get(), folderName.constData(), 0) == 0;
    const int fd = openFolderAt(root.get(), folderName);
    if (fd < 0)
        return false;
    DIR* dir = ::fdopendir(fd); // owns fd from here
    if (!dir) {
        ::close(fd);
        return false;
    }
    // Names first: removing entries while reading the folder may skip some.
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray entryName(entry->d_name);
        if (entryName != "." && entryName != "..")
            names << entryName;
    }
    for (const QByteArray& entryName : names)
        ::unlinkat(::dirfd(dir), entryName.constData(), 0);
    ::closedir(dir);
    return ::unlinkat(root.get(), folderName.constData(), AT_REMOVEDIR) == 0;
}

} // namespace tolvane::update

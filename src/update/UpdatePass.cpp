/*
 * Turns manifests from the update site into download lists and runs the download pass that
 * installs them into the program folder. readManifest reads a manifest without any checks into
 * source and target lists. checkManifest accepts a manifest only when its signature, serial,
 * expiry and every file entry pass, and returns a VerifiedManifest. runDownloads takes that result
 * and fetches each file into a staging folder, counting and hashing the bytes as they arrive. Only
 * after every download has finished does it move the files that arrived into place, and it takes
 * placed files back if a link turns up during that step.
 */
#include "UpdatePass.h"

#include "SafeFolder.h"
#include "Signature.h"
#include "common/Convert.h"
#include "common/Paths.h"
#include "common/WriteGate.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

namespace tolvane::update {

namespace {

// The numbers i of the "file"i sections, 0 <= i <= the count br gives, that
// the manifest holds, in order. Throws ConvertError for a br that is no
// whole number.
std::set<int> fileSections(const IniDocument& manifest) {
    // An absent or empty count gives no sections, so only the playlist entry is listed.
    const QString count = manifest.value(QStringLiteral("counter"), QStringLiteral("br"));
    std::set<int> numbers;
    if (count.isEmpty())
        return numbers;
    const int n = StrToInt(count);
    if (n <= 0)
        return numbers;
    // Only "file0" to "fileN" sections that the manifest holds can add to
    // the lists, so the count is walked through them rather than number by
    // number: a count of two thousand million must not keep the pass busy.
    for (const QString& name : manifest.sectionNames()) {
        const QString folded = foldCase(name);
        if (!folded.startsWith(QLatin1String("file")))
            continue;
        bool ok = false;
        const int i = folded.sliced(4).toInt(&ok);
        // The number must print back to the exact folded name. With br=3, "file2" is kept,
        // "file01" is dropped (1 prints as "file1"), and "file7" is dropped because 7 is above the
        // count.
        if (ok && i >= 0 && i <= n && QStringLiteral("file%1").arg(i) == folded)
            numbers.insert(i);
    }
    return numbers;
}

} // namespace

Manifest readManifest(const IniDocument& manifest) {
    Manifest m;
    m.offeredVersion = manifest.value(QStringLiteral("program"), QStringLiteral("version"));
    m.extraCount = manifest.value(QStringLiteral("counter"), QStringLiteral("br"));
    // The playlist pair is added even when empty, but file pairs are added only when non-empty,
    // and from and to are checked separately. The two lists can therefore differ in length.
    m.lists.sources << manifest.value(QStringLiteral("playlist"), QStringLiteral("from"));
    m.lists.targets << manifest.value(QStringLiteral("playlist"), QStringLiteral("to"));
    for (const int i : fileSections(manifest)) {
        const QString section = QStringLiteral("file%1").arg(i);
        const QStringList fromTo =
            manifest.values(section, {QStringLiteral("from"), QStringLiteral("to")});
        if (!fromTo[0].isEmpty())
            m.lists.sources << fromTo[0];
        if (!fromTo[1].isEmpty())
            m.lists.targets << fromTo[1];
    }
    return m;
}

bool asksAboutNewVersion(const QString& installed, const QString& offered, const QString& website) {
    // Any difference asks, not only a higher version: installed "2.0" against offered "1.9" still
    // asks. An empty website never asks.
    return installed != offered && !website.isEmpty();
}

namespace {

bool plainPart(const QString& part) {
    // Refuses the empty parts that "a//b" or a trailing slash produce, and every name starting
    // with a dot, which covers "." and "..".
    if (part.isEmpty() || part.startsWith(u'.'))
        return false;
    for (const QChar c : part) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

bool sameName(const QString& a, const char* b) {
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

} // namespace

std::optional<QStringList> allowedTarget(const QString& target) {
    QString rel = target.trimmed();
    // Backslashes count as separators, so "settings\genre.dat" is read as settings/genre.dat, and
    // "\x" becomes "/x" and is refused as absolute.
    rel.replace(u'\\', u'/');
    if (rel.startsWith(u'/'))
        return std::nullopt;
    QStringList parts = rel.split(u'/');
    // "./Skins/x.qss" names Skins/x.qss.
    while (parts.size() > 1 && parts.first() == u".")
        parts.removeFirst();
    for (const QString& part : parts) {
        if (!plainPart(part))
            return std::nullopt;
    }
    const QString& first = parts.first();
    const QString& last = parts.last();
    bool allowed = false;
    // Names are compared without case, but the returned parts keep the manifest's spelling.
    // Anything at any depth under banners or Images is allowed. The Skins rule needs a name before
    // ".qss", so "Skins/.qss" is refused, though plainPart already drops it.
    if (parts.size() == 1)
        allowed = sameName(first, "radiolist.dat") || sameName(first, "reklame.dat");
    else if (sameName(first, "banners") || sameName(first, "Images"))
        allowed = true;
    else if (parts.size() == 2 && sameName(first, "settings"))
        allowed = sameName(last, "language.dat") || sameName(last, "genre.dat");
    else if (parts.size() == 2 && sameName(first, "Skins"))
        allowed = last.size() > 4 && last.endsWith(QLatin1String(".qss"), Qt::CaseInsensitive);
    if (!allowed)
        return std::nullopt;
    return parts;
}

ManifestCheck checkManifest(const QByteArray& bytes, const QByteArray& signature,
                            const QByteArray& publicKey, qint64 lastSerial, const QDateTime& now,
                            const PassLimits& limits) {
    ManifestCheck check;
    // A refusal clears the manifest, so a caller never gets a partly checked file list.
    auto refuse = [&](Refusal why) {
        check.refusal = why;
        check.manifest = {};
        return check;
    };
    // The size limit is checked before the signature, so oversized bytes are never verified.
    if (bytes.size() > limits.manifestBytes)
        return refuse(Refusal::OverLimits);
    if (signature.size() != SignatureBytes)
        return refuse(Refusal::Unsigned);
    if (!verifySignature(bytes, signature, publicKey))
        return refuse(Refusal::BadSignature);

    // From here on the text is the publisher's own.
    const IniDocument doc = IniDocument::fromText(DecodeText(bytes));
    VerifiedManifest& m = check.manifest;
    const QString program = QStringLiteral("program");
    m.offeredVersion = doc.value(program, QStringLiteral("version"));
    m.extraCount = doc.value(QStringLiteral("counter"), QStringLiteral("br"));
    bool serialOk = false;
    m.serial = doc.value(program, QStringLiteral("serial")).toLongLong(&serialOk);
    const QDateTime expires =
        QDateTime::fromString(doc.value(program, QStringLiteral("expires")), Qt::ISODate);
    // A missing or non-numeric serial, a negative one, or an expiry that is not ISO date text each
    // make the manifest Malformed.
    if (!serialOk || m.serial < 0 || !expires.isValid())
        return refuse(Refusal::Malformed);
    if (expires < now)
        return refuse(Refusal::Expired);
    // An equal serial passes, so the same manifest can be served again on the next start.
    if (m.serial < lastSerial)
        return refuse(Refusal::RolledBack);

    QStringList sections{QStringLiteral("playlist")};
    for (const int i : fileSections(doc))
        sections << QStringLiteral("file%1").arg(i);
    const QStringList keys{QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("sha256"),
                           QStringLiteral("size")};
    qint64 total = 0;
    for (const QString& section : sections) {
        const QStringList v = doc.values(section, keys);
        // A section with none of the four keys is skipped, so a manifest without a playlist
        // section is fine. A section with only some of them refuses the whole manifest.
        if (std::all_of(v.begin(), v.end(), [](const QString& s) { return s.isEmpty(); }))
            continue;
        if (std::any_of(v.begin(), v.end(), [](const QString& s) { return s.isEmpty(); }))
            return refuse(Refusal::Malformed);
        FileEntry f;
        f.source = v[0];
        f.target = v[1];
        const QUrl source(f.source, QUrl::StrictMode);
        if (!source.isValid() || source.scheme().toLower() != u"https" || source.host().isEmpty())
            return refuse(Refusal::InsecureSource);
        const auto parts = allowedTarget(f.target);
        if (!parts)
            return refuse(Refusal::TargetNotAllowed);
        f.parts = *parts;
        f.sha256 = QByteArray::fromHex(v[2].toLatin1());
        bool sizeOk = false;
        f.size = v[3].toLongLong(&sizeOk);
        // fromHex skips characters that are not hex digits, so the hash is also re-encoded and
        // compared: 64 characters that decode to 32 bytes and print back identically.
        if (v[2].size() != 64 || f.sha256.size() != 32 || f.sha256.toHex() != v[2].toLower() ||
            !sizeOk || f.size < 0)
            return refuse(Refusal::Malformed);
        // Each size adds at most totalBytes+1, so the sum cannot overflow. With totalBytes 100, a
        // size of 2^62 adds 101 and the pass is refused as OverLimits.
        total += std::min(f.size, limits.totalBytes + 1);
        if (f.size > limits.fileBytes || total > limits.totalBytes ||
            static_cast<int>(m.files.size()) >= limits.files)
            return refuse(Refusal::OverLimits);
        m.files.push_back(std::move(f));
    }
    return check;
}

namespace {

// One staged download: its bytes counted and hashed while they arrive.
struct Staged {
    // -1 means the staging file was never created; the entry is then skipped.
    int fd = -1;
    qint64 bytes = 0;
    QCryptographicHash hash{QCryptographicHash::Sha256};
    bool arrived = false;
};

// Writes the body into fd while counting and hashing it; a body longer than
// the entry's size is cut off (and then fails the size check).
Got fetchInto(Staged& s, const FileEntry& entry, const Download& download, int timeoutMs) {
    // Every attempt starts from an empty file and a fresh hash, so a retry after a broken transfer
    // leaves nothing behind from the failed try.
    if (::ftruncate(s.fd, 0) != 0 || ::lseek(s.fd, 0, SEEK_SET) != 0)
        return Got::Failed;
    s.bytes = 0;
    s.hash.reset();
    WriteGate gate(entry.target);
    return download(entry.source, entry.size, timeoutMs, [&](const char* data, qint64 length) {
        if (s.bytes + length > entry.size)
            return false;
        if (!gate.write(data, length, [&](const char* piece, qint64 size) -> qint64 {
                return ::write(s.fd, piece, static_cast<size_t>(size));
            }))
            return false;
        // The count and hash advance only after the gate reports the write done, and they use the
        // received bytes.
        s.hash.addData(QByteArrayView(data, length));
        s.bytes += length;
        return true;
    });
}

} // namespace

PassResult runDownloads(const VerifiedManifest& manifest, const QString& programDir,
                        const Download& download, const std::function<void(int)>& progress,
                        const PassLimits& limits) {
    PassResult result;
    const FolderFd root = FolderFd::open(programDir);
    auto refuse = [&](Refusal why) {
        result.refusal = why;
        return result;
    };
    if (!root.valid())
        return refuse(Refusal::LinkTarget);
    // No download starts while a target could send a write elsewhere.
    for (const FileEntry& f : manifest.files) {
        if (checkPath(root, f.parts) != PathState::Ok)
            return refuse(Refusal::LinkTarget);
    }

    // A staging folder left by a pass that was killed goes first.
    removeFolderOfFiles(root, StagingFolder);
    // mkdirat fails if anything is still at the staging name after the removal, and the pass is
    // then refused.
    if (::mkdirat(root.get(), QFile::encodeName(StagingFolder).constData(), 0700) != 0)
        return refuse(Refusal::LinkTarget);
    PathState state = PathState::Failed;
    const FolderFd staging = openFolders(root, {StagingFolder, QStringLiteral("x")}, &state);
    // Cleanup is built after files and destroyed before them, so its references stay valid. It
    // closes every descriptor and removes the staging folder on every return, success included.
    struct Cleanup {
        const FolderFd& root;
        std::vector<Staged>& files;
        ~Cleanup() {
            for (Staged& s : files) {
                if (s.fd >= 0)
                    ::close(s.fd);
            }
            removeFolderOfFiles(root, StagingFolder);
        }
    };
    std::vector<Staged> files(manifest.files.size());
    const Cleanup cleanup{root, files};
    // This check comes after cleanup exists, so a staging folder that cannot be opened is still
    // removed.
    if (!staging.valid())
        return refuse(Refusal::LinkTarget);

    QElapsedTimer clock;
    clock.start();
    for (size_t i = 0; i < manifest.files.size(); ++i) {
        const FileEntry& entry = manifest.files[i];
        Staged& s = files[i];
        s.fd = createFile(staging, QString::number(i));
        // A failed attempt is retried up to MaxAttempts times. A createFile failure leaves fd at
        // -1, so the entry gets no attempt at all.
        for (int attempt = 0; s.fd >= 0 && attempt < MaxAttempts && !s.arrived; ++attempt) {
            // One deadline covers the whole pass: each attempt's timeout is what remains of it.
            // With passMs 60000 and 45000 already elapsed, the next attempt gets 15000 ms.
            const qint64 left = limits.passMs - clock.elapsed();
            if (left <= 0)
                return refuse(Refusal::OverLimits);
            const Got got = fetchInto(s, entry, download, static_cast<int>(left));
            // An interruption returns without a refusal and before anything is placed; Cleanup
            // then discards the staged files.
            if (got == Got::Interrupted) {
                result.interrupted = true;
                return result;
            }
            if (got == Got::Insecure)
                return refuse(Refusal::InsecureSource);
            // A finished transfer with the wrong size or hash refuses the whole pass at once, with
            // no retry.
            if (got == Got::Done) {
                if (s.bytes != entry.size || s.hash.result() != entry.sha256)
                    return refuse(Refusal::Mismatch);
                s.arrived = true;
            }
        }
        // An entry that never arrived is only listed as skipped and does not refuse the pass.
        if (!s.arrived)
            result.skipped << entry.source;
        // Progress counts entries handled, skipped ones included, from 1 to the number of files.
        if (progress)
            progress(static_cast<int>(i + 1));
    }

    // The downloads took a while: a link planted meanwhile at any target
    // refuses the pass before the first file is put in place, so that a
    // refused pass leaves every file as it was.
    for (size_t i = 0; i < manifest.files.size(); ++i) {
        if (files[i].arrived && checkPath(root, manifest.files[i].parts) != PathState::Ok)
            return refuse(Refusal::LinkTarget);
    }

    // Everything that arrived is right: put it in place. A link that turns
    // up even now refuses the pass, and the files already placed are taken
    // back, each old file from where the exchange left it in staging.
    struct Placed {
        FolderFd folder;
        size_t index;
    };
    std::vector<Placed> placed;
    std::vector<MadeFolder> made;
    for (size_t i = 0; i < manifest.files.size(); ++i) {
        Staged& s = files[i];
        if (!s.arrived)
            continue;
        const FileEntry& entry = manifest.files[i];
        ::fsync(s.fd);
        FolderFd folder = openFolders(root, entry.parts, &state, &made);
        bool undoable = false;
        if (folder.valid())
            state = replaceFile(staging, QString::number(i), folder, entry.parts.last(), &undoable);
        // Only files whose replacement reported undoable are in placed, and they are taken back
        // newest first.
        if (state == PathState::Link) {
            for (auto p = placed.rbegin(); p != placed.rend(); ++p)
                undoReplace(staging, QString::number(p->index), p->folder,
                            manifest.files[p->index].parts.last());
            // Folders this pass made go too, innermost first, if empty.
            for (auto m = made.rbegin(); m != made.rend(); ++m)
                ::unlinkat(m->parent.get(), QFile::encodeName(m->name).constData(), AT_REMOVEDIR);
            return refuse(Refusal::LinkTarget);
        }
        if (state == PathState::Ok) {
            ++result.fetched;
            if (undoable)
                placed.push_back({std::move(folder), i});
        } else {
            result.skipped << entry.source;
        }
    }
    return result;
}

} // namespace tolvane::update

#include "rtl/Paths.h"

#include <QByteArray>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* SelfExe = "/proc/self/exe";

/// The text of the kernel's link to our executable, or empty when it cannot be read.
QByteArray ReadSelfExeLink()
{
    QByteArray Buffer(256, Qt::Uninitialized);
    for (;;) {
        const ssize_t Length = ::readlink(SelfExe, Buffer.data(), static_cast<size_t>(Buffer.size()));
        if (Length < 0)
            return {};
        // readlink truncates silently: only a result shorter than the buffer is known whole.
        if (Length < Buffer.size()) {
            Buffer.truncate(Length);
            return Buffer;
        }
        if (Buffer.size() >= 64 * 1024)
            return {};
        Buffer.resize(Buffer.size() * 2);
    }
}

/// Path as a QString; empty when it does not survive the trip, as it could not be opened again.
QString DecodedPath(const QByteArray& Path)
{
    const QString Decoded = QFile::decodeName(Path);
    return QFile::encodeName(Decoded) == Path ? Decoded : QString();
}

bool IsSameFile(const struct stat& A, const struct stat& B)
{
    return A.st_dev == B.st_dev && A.st_ino == B.st_ino;
}

QByteArray RunningExecutable()
{
    const QByteArray Link = ReadSelfExeLink();
    if (!Link.startsWith('/'))
        return {};
    struct stat Running {};
    if (::stat(SelfExe, &Running) != 0)
        return {};
    // The link follows the executable when it is renamed; once it is deleted or replaced, its
    // text is the last name with " (deleted)" appended (the link itself still leads to the
    // running image). A file of the name with the suffix is not the running image either.
    struct stat Named {};
    if (::stat(Link.constData(), &Named) == 0 && IsSameFile(Running, Named))
        return Link;
    // Replaced: a new build stands where the running one was, and that is where it will
    // run from next time. Deleted: nothing stands there.
    static const QByteArray Deleted(" (deleted)");
    if (!Link.endsWith(Deleted))
        return {};
    const QByteArray Former = Link.chopped(Deleted.size());
    if (::stat(Former.constData(), &Named) != 0 || !S_ISREG(Named.st_mode))
        return {};
    return Former;
}

} // namespace

QString ParamStr(int Index)
{
    if (Index != 0)
        return {};
    return DecodedPath(RunningExecutable());
}

QByteArray ExecutablePath()
{
    return RunningExecutable();
}

QByteArray ChangeFileExt(const QByteArray& FileName, const QByteArray& Extension)
{
    const qsizetype NameStart = FileName.lastIndexOf('/') + 1;
    const qsizetype Dot = FileName.lastIndexOf('.');
    const qsizetype StemEnd = Dot >= NameStart ? Dot : FileName.size();
    return FileName.left(StemEnd) + Extension;
}

QString ChangeFileExt(const QString& FileName, const QString& Extension)
{
    const qsizetype NameStart = FileName.lastIndexOf(u'/') + 1;
    const qsizetype Dot = FileName.lastIndexOf(u'.');
    const qsizetype StemEnd = Dot >= NameStart ? Dot : FileName.size();
    return FileName.left(StemEnd) + Extension;
}

bool FileExists(const QString& FileName)
{
    return FileExists(QFile::encodeName(FileName));
}

bool FileExists(const QByteArray& FileName)
{
    struct stat Info {};
    return !FileName.isEmpty() && ::stat(FileName.constData(), &Info) == 0 && S_ISREG(Info.st_mode);
}

bool IsRunningExecutable(const QString& FileName)
{
    return IsRunningExecutable(QFile::encodeName(FileName));
}

bool IsRunningExecutable(const QByteArray& FileName)
{
    if (FileName.isEmpty())
        return false;
    // Both followed to the end: a link to the program, a hard link, or the program itself
    // under a name it was given while it runs.
    struct stat Running {};
    struct stat Named {};
    if (::stat(SelfExe, &Running) != 0)
        return false;
    return ::stat(FileName.constData(), &Named) == 0 && IsSameFile(Running, Named);
}

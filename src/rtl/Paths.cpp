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

bool IsSameFile(const struct stat& A, const struct stat& B)
{
    return A.st_dev == B.st_dev && A.st_ino == B.st_ino;
}

QString RunningExecutable()
{
    const QByteArray Link = ReadSelfExeLink();
    if (!Link.startsWith('/'))
        return {};
    // A name that does not survive the trip through QString could not be opened again.
    const QString Path = QFile::decodeName(Link);
    if (QFile::encodeName(Path) != Link)
        return {};
    // Once the executable is deleted or replaced, the link text names some other file, or none
    // (the kernel appends " (deleted)"); the link itself still leads to the running image.
    struct stat Running {};
    struct stat Named {};
    if (::stat(SelfExe, &Running) != 0 || ::stat(Link.constData(), &Named) != 0)
        return {};
    if (!IsSameFile(Running, Named))
        return {};
    return Path;
}

} // namespace

QString ParamStr(int Index)
{
    if (Index != 0)
        return {};
    return RunningExecutable();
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
    struct stat Info {};
    return !FileName.isEmpty() && ::stat(QFile::encodeName(FileName).constData(), &Info) == 0 && S_ISREG(Info.st_mode);
}

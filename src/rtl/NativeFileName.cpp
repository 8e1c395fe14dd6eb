/*
 * Turns a byte path into text that Qt can open, and into text fit to show. A path that decoding
 * would alter is reached through a descriptor of its folder, which the object holds until it is
 * destroyed; escaping keeps no state and opens nothing.
 */
#include "rtl/NativeFileName.h"

#include <QFile>
#include <QStringDecoder>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Decoding replaces or drops bytes it cannot read, so only a round trip to the same bytes proves
// that Qt would open this very path.
bool SurvivesDecoding(const QByteArray& Path)
{
    return QFile::encodeName(QFile::decodeName(Path)) == Path;
}

} // namespace

TNativeFileName::TNativeFileName(const QByteArray& Path)
{
    if (Path.isEmpty())
        return;
    if (SurvivesDecoding(Path)) {
        FFileName = QFile::decodeName(Path);
        return;
    }
    const qsizetype Slash = Path.lastIndexOf('/');
    const QByteArray Folder = Slash == 0 ? QByteArray("/") : Path.left(Slash < 0 ? 0 : Slash);
    const QByteArray Name = Path.mid(Slash + 1);
    // The descriptor stands in for the folder alone: the last component must still pass through Qt
    // as text.
    if (Slash < 0 || Name.isEmpty() || !SurvivesDecoding(Name))
        return;
    // O_PATH gives a handle for lookups only, so the folder need not be readable.
    FFolder = ::open(Folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (FFolder < 0)
        return;
    FFileName = QStringLiteral("/proc/self/fd/%1/").arg(FFolder) + QFile::decodeName(Name);
}

TNativeFileName::~TNativeFileName()
{
    if (FFolder >= 0)
        ::close(FFolder);
}

QString EscapedPath(const QByteArray& Path)
{
    QString Shown;
    QStringDecoder Utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    qsizetype Index = 0;
    while (Index < Path.size()) {
        const auto Byte = static_cast<unsigned char>(Path[Index]);
        // The length of the UTF-8 sequence that Byte begins, where it is a valid one.
        qsizetype Length = 1;
        // C0, C1 and F5 upwards begin no valid sequence and keep Length 1.
        if (Byte >= 0xC2 && Byte <= 0xDF)
            Length = 2;
        else if (Byte >= 0xE0 && Byte <= 0xEF)
            Length = 3;
        else if (Byte >= 0xF0 && Byte <= 0xF4)
            Length = 4;
        QString Char;
        if (Byte >= 0x80 && Length > 1 && Index + Length <= Path.size()) {
            const QByteArray Sequence = Path.mid(Index, Length);
            const QString Decoded = Utf8(Sequence);
            // A sequence that decodes to one printable character and encodes back to itself.
            if (!Utf8.hasError() && Decoded.toUtf8() == Sequence && !Decoded.contains(QChar::ReplacementCharacter)
                && QChar::isPrint(Decoded.toUcs4().value(0)))
                Char = Decoded;
        }
        if (Char.isEmpty()) {
            // Only the first byte of a failed sequence is used up: E9 before "ab" claims three
            // bytes, gives \xe9, and "ab" is then read afresh.
            Length = 1;
            if (Byte == '\\')
                Char = QStringLiteral("\\\\");
            else if (Byte >= 0x20 && Byte < 0x7F)
                Char = QChar(Byte);
            else
                Char = QStringLiteral("\\x%1").arg(Byte, 2, 16, QLatin1Char('0'));
        }
        Shown += Char;
        Index += Length;
    }
    return Shown;
}

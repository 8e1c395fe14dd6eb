// Paths kept as the file system's bytes: how --help shows them, and the name Qt's file classes
// get for a file in a folder whose name is not UTF-8.

#include "rtl/IniFile.h"
#include "rtl/NativeFileName.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks that a path's raw bytes survive both display and file access. One test feeds a table of
// byte paths to EscapedPath; the other writes an INI store through the name TNativeFileName
// supplies, then uses plain POSIX calls on the original bytes, so Qt's own name encoding cannot
// hide a mismatch.
struct TShownRow {
    const char* Name;
    QByteArray Path;
    const char* Shown;
};

TEST(EscapedPath, ShowsTextAsItIsAndEveryOtherByteEscaped)
{
    // A hex escape in a literal swallows every hex digit after it, so the character following one
    // must not be a hex digit: \xfc stops at the r.
    const TShownRow Rows[] = {
        {"plain", "/usr/bin/tokei-clock.ini", "/usr/bin/tokei-clock.ini"},
        {"UTF-8 kept", "/home/b\xc3\xbcro/\xe6\x99\x82\xe8\xa8\x88.ini", "/home/b\xc3\xbcro/\xe6\x99\x82\xe8\xa8\x88.ini"},
        {"Latin-1 byte", "/tmp/B\xfcro/tokei-clock.ini", "/tmp/B\\xfcro/tokei-clock.ini"},
        {"backslash doubled", "/tmp/a\\b", "/tmp/a\\\\b"},
        {"newline and escape", "/tmp/a\nb\x1b", "/tmp/a\\x0ab\\x1b"},
        {"C1 control as UTF-8", "/tmp/\xc2\x85x", "/tmp/\\xc2\\x85x"},
        {"truncated sequence", "/tmp/\xe6\x99", "/tmp/\\xe6\\x99"},
        {"overlong slash", "/tmp/\xc0\xaf", "/tmp/\\xc0\\xaf"},
        {"four-byte character", "/tmp/\xf0\x9f\x95\x90", "/tmp/\xf0\x9f\x95\x90"},
    };
    for (const TShownRow& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        EXPECT_EQ(EscapedPath(Row.Path), QString::fromUtf8(Row.Shown));
    }
}

TEST(NativeFileName, ReachesAFileInAFolderNamedInLatin1)
{
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    const QByteArray Folder = QFile::encodeName(Dir.path()) + "/B\xfcro";
    ASSERT_EQ(::mkdir(Folder.constData(), 0700), 0);
    const QByteArray Path = Folder + "/tokei-clock.ini";
    {
        // Name outlives Store but ends with this block, before rmdir below, which succeeds only on
        // an empty folder.
        const TNativeFileName Name(Path);
        ASSERT_FALSE(Name.FileName().isEmpty());
        TIniFile Store(Name.FileName());
        Store.WriteInteger(QStringLiteral("Form"), QStringLiteral("X"), 12);
        ASSERT_TRUE(Store.UpdateFile());
    }
    // The bytes are at the path itself, and nothing else was left in the folder.
    char Buffer[64] = {};
    const int File = ::open(Path.constData(), O_RDONLY);
    ASSERT_GE(File, 0);
    // A failed read gives -1, which QByteArray takes as "measure to the NUL"; the zeroed buffer
    // then yields empty bytes and the comparison fails.
    const ssize_t Length = ::read(File, Buffer, sizeof Buffer);
    ::close(File);
    EXPECT_EQ(QByteArray(Buffer, static_cast<qsizetype>(Length)), QByteArray("\xEF\xBB\xBF[Form]\nX=12\n\n"));
    EXPECT_EQ(::unlink(Path.constData()), 0);
    EXPECT_EQ(::rmdir(Folder.constData()), 0) << "a temporary file was left behind";

    EXPECT_TRUE(TNativeFileName(QByteArray()).FileName().isEmpty());
    // Folder is already removed here, so both it and its subfolder are absent.
    EXPECT_TRUE(TNativeFileName(Folder + "/missing/tokei-clock.ini").FileName().isEmpty());
}

} // namespace

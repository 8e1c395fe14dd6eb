// TIniFile on disk: what opening reads and leaves alone, the exact bytes UpdateFile writes, and
// the cases in which it must write nothing at all.

#include "rtl/IniFile.h"

#include "rtl/TestBytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QByteArray Bom = Bytes("\xEF\xBB\xBF");

bool WriteBytes(const QString& Path, const QByteArray& Content)
{
    QFile File(Path);
    return File.open(QIODevice::WriteOnly) && File.write(Content) == Content.size() && File.flush();
}

std::optional<QByteArray> ReadBytes(const QString& Path)
{
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly))
        return std::nullopt;
    return File.readAll();
}

bool SetMode(const QString& Path, mode_t Mode)
{
    return ::chmod(QFile::encodeName(Path).constData(), Mode) == 0;
}

mode_t ModeOf(const QString& Path)
{
    struct stat Info {};
    if (::stat(QFile::encodeName(Path).constData(), &Info) != 0)
        return 0;
    return Info.st_mode & 07777;
}

constexpr uid_t Nobody = 65534;

/// Runs Body as a user without any of root's powers over files and gives its result, or
/// nullopt when no such user can be had. An ordinary user runs Body in this process; root, to
/// whom permissions mean nothing, runs it in a child that gives them up for good first. The
/// child does no more than Body, so it takes no locks a forked process could find held.
std::optional<bool> AsUnprivilegedUser(const std::function<bool()>& Body)
{
    if (::geteuid() != 0)
        return Body();
    const pid_t Child = ::fork();
    if (Child < 0)
        return std::nullopt;
    if (Child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(Nobody, Nobody, Nobody) != 0
            || ::setresuid(Nobody, Nobody, Nobody) != 0)
            ::_exit(2);
        ::_exit(Body() ? 0 : 1);
    }
    int Status = 0;
    if (::waitpid(Child, &Status, 0) != Child || !WIFEXITED(Status) || WEXITSTATUS(Status) > 1)
        return std::nullopt;
    return WEXITSTATUS(Status) == 0;
}

class IniFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // Let an unprivileged user into the folder, for the permission cases run as root.
        ASSERT_TRUE(SetMode(FDir.path(), 0711));
    }

    QString PathOf(const QString& Name) const { return FDir.filePath(Name); }

    QStringList Entries(const QString& Folder) const
    {
        return QDir(Folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    QTemporaryDir FDir;
};

TEST_F(IniFileOnDisk, OpeningAnAbsentFileDoesNotCreateIt)
{
    const QString Path = PathOf(QStringLiteral("tokei-clock.ini"));
    {
        const TIniFile Store(Path);
        EXPECT_EQ(Store.ReadInteger(QStringLiteral("Form"), QStringLiteral("W"), 200), 200);
    }
    EXPECT_FALSE(QFileInfo::exists(Path));
    EXPECT_TRUE(Entries(FDir.path()).isEmpty());
}

TEST_F(IniFileOnDisk, UpdateCreatesAnAbsentFileHoldingJustTheMark)
{
    const QString Path = PathOf(QStringLiteral("tokei-clock.ini"));
    TIniFile Store(Path);
    ASSERT_TRUE(Store.UpdateFile());
    EXPECT_EQ(ReadBytes(Path), Bom);
    EXPECT_EQ(Entries(FDir.path()), QStringList{QStringLiteral("tokei-clock.ini")}) << "a temporary file was left behind";
}

TEST_F(IniFileOnDisk, ASeedStandsInOnlyForAnAbsentFile)
{
    // The seed's own encoding is kept, as a file's is: a UTF-16 seed is written back in UTF-16.
    const QByteArray Utf16Seed("\xFF\xFE[\0F\0o\0r\0m\0]\0\n\0X\0=\0\x35\0\n\0", 24);
    const QByteArray Utf16Written = Utf16Seed + QByteArray("\n\0", 2);
    const QString Absent = PathOf(QStringLiteral("absent.ini"));
    {
        TIniFile Store(Absent, Utf16Seed);
        EXPECT_EQ(Store.ReadInteger(QStringLiteral("Form"), QStringLiteral("X"), 0), 5);
        ASSERT_TRUE(Store.UpdateFile());
    }
    EXPECT_EQ(ReadBytes(Absent), Utf16Written);

    const QString Present = PathOf(QStringLiteral("present.ini"));
    ASSERT_TRUE(WriteBytes(Present, "[Form]\nX=7\n"));
    TIniFile Store(Present, Utf16Seed);
    EXPECT_EQ(Store.ReadInteger(QStringLiteral("Form"), QStringLiteral("X"), 0), 7);
    ASSERT_TRUE(Store.UpdateFile());
    EXPECT_EQ(ReadBytes(Present), Bom + "[Form]\nX=7\n\n");
}

TEST_F(IniFileOnDisk, WritesTheFourKeysToTheByteAndReadsThemBack)
{
    const QString Path = PathOf(QStringLiteral("tokei-clock.ini"));
    {
        TIniFile Store(Path);
        Store.WriteInteger(QStringLiteral("Form"), QStringLiteral("X"), -8);
        Store.WriteInteger(QStringLiteral("Form"), QStringLiteral("Y"), 1050);
        Store.WriteInteger(QStringLiteral("Form"), QStringLiteral("W"), 200);
        Store.WriteInteger(QStringLiteral("Form"), QStringLiteral("H"), 160);
        ASSERT_TRUE(Store.UpdateFile());
    }
    EXPECT_EQ(ReadBytes(Path), Bytes("\xEF\xBB\xBF[Form]\nX=-8\nY=1050\nW=200\nH=160\n\n"));

    const TIniFile Again(Path);
    EXPECT_EQ(Again.ReadInteger(QStringLiteral("Form"), QStringLiteral("X"), 0), -8);
    EXPECT_EQ(Again.ReadInteger(QStringLiteral("Form"), QStringLiteral("Y"), 0), 1050);
    EXPECT_EQ(Again.ReadInteger(QStringLiteral("Form"), QStringLiteral("W"), 0), 200);
    EXPECT_EQ(Again.ReadInteger(QStringLiteral("Form"), QStringLiteral("H"), 0), 160);
}

// The start-up rewrite (nothing changed) and then the save at close (new values), as a run of
// the clock does them, on a file a user has edited by hand.
TEST_F(IniFileOnDisk, RewritesAnEditedFileKeepingItsOtherContent)
{
    const QString Path = PathOf(QStringLiteral("tokei-clock.ini"));
    ASSERT_TRUE(WriteBytes(Path, Bytes("; my settings\r\n\r\n[ form ]\r\n x = 0x20 \r\nnote\r\n[Other]\r\nkey = value\r\n")));
    {
        TIniFile Store(Path);
        EXPECT_EQ(Store.ReadInteger(QStringLiteral("Form"), QStringLiteral("X"), 0), 32);
        ASSERT_TRUE(Store.UpdateFile());
    }
    EXPECT_EQ(ReadBytes(Path), Bytes("\xEF\xBB\xBF[form]\nx=0x20\nnote\n\n[Other]\nkey=value\n\n"));
    {
        TIniFile Store(Path);
        Store.WriteInteger(QStringLiteral("Form"), QStringLiteral("X"), 5);
        Store.WriteInteger(QStringLiteral("Form"), QStringLiteral("Y"), 6);
        ASSERT_TRUE(Store.UpdateFile());
    }
    EXPECT_EQ(ReadBytes(Path), Bytes("\xEF\xBB\xBF[form]\nx=5\nnote\nY=6\n\n[Other]\nkey=value\n\n"));
}

TEST_F(IniFileOnDisk, Utf16FilesStayUtf16)
{
    for (const bool BigEndian : {false, true}) {
        SCOPED_TRACE(BigEndian ? "big-endian" : "little-endian");
        const QByteArray Mark = BigEndian ? Bytes("\xFE\xFF") : Bytes("\xFF\xFE");
        const QString Path = PathOf(QStringLiteral("utf16.ini"));
        ASSERT_TRUE(WriteBytes(Path, Mark + Utf16(QStringLiteral("[Form]\r\nX=1\r\n"), BigEndian)));
        TIniFile Store(Path);
        Store.WriteInteger(QStringLiteral("Form"), QStringLiteral("Y"), 2);
        ASSERT_TRUE(Store.UpdateFile());
        EXPECT_EQ(ReadBytes(Path), Mark + Utf16(QStringLiteral("[Form]\nX=1\nY=2\n\n"), BigEndian));
    }
}

TEST_F(IniFileOnDisk, DestroyingTheStoreWritesNothing)
{
    const QString Path = PathOf(QStringLiteral("tokei-clock.ini"));
    const QByteArray Old = Bytes("; hand-made\n[Form]\nX=1\n");
    ASSERT_TRUE(WriteBytes(Path, Old));
    {
        TIniFile Store(Path);
        Store.WriteInteger(QStringLiteral("Form"), QStringLiteral("X"), 2);
    }
    EXPECT_EQ(ReadBytes(Path), Old);
    {
        TIniFile Absent(PathOf(QStringLiteral("absent.ini")));
        Absent.WriteInteger(QStringLiteral("Form"), QStringLiteral("X"), 2);
    }
    EXPECT_FALSE(QFileInfo::exists(PathOf(QStringLiteral("absent.ini"))));
}

TEST_F(IniFileOnDisk, KeepsTheFilesPermissions)
{
    const QString Path = PathOf(QStringLiteral("tokei-clock.ini"));
    ASSERT_TRUE(WriteBytes(Path, Bytes("[Form]\nX=1\n")));
    ASSERT_TRUE(SetMode(Path, 0604));
    TIniFile Store(Path);
    ASSERT_TRUE(Store.UpdateFile());
    EXPECT_EQ(ModeOf(Path), mode_t{0604});
}

// A user who keeps the file elsewhere and links to it keeps the link; the file it leads to is
// the one written.
TEST_F(IniFileOnDisk, WritesThroughALink)
{
    const QString Target = PathOf(QStringLiteral("kept-elsewhere.ini"));
    const QString Link = PathOf(QStringLiteral("tokei-clock.ini"));
    ASSERT_TRUE(WriteBytes(Target, Bytes("[A]\nk=v\n")));
    ASSERT_TRUE(QFile::link(QStringLiteral("kept-elsewhere.ini"), Link));
    TIniFile Store(Link);
    EXPECT_EQ(Store.ReadString(QStringLiteral("A"), QStringLiteral("k"), {}), QStringLiteral("v"));
    Store.WriteInteger(QStringLiteral("Form"), QStringLiteral("X"), 3);
    ASSERT_TRUE(Store.UpdateFile());
    EXPECT_TRUE(QFileInfo(Link).isSymLink());
    EXPECT_EQ(ReadBytes(Target), Bytes("\xEF\xBB\xBF[A]\nk=v\n\n[Form]\nX=3\n\n"));
}

TEST_F(IniFileOnDisk, StoresBoundToNoFileNeverWrite)
{
    const QString Before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(FDir.path()));
    TIniFile Unnamed{QString()};
    Unnamed.WriteInteger(QStringLiteral("Form"), QStringLiteral("X"), 1);
    EXPECT_EQ(Unnamed.ReadInteger(QStringLiteral("Form"), QStringLiteral("X"), 0), 1);
    EXPECT_FALSE(Unnamed.UpdateFile());
    TIniFile FromBytes = TIniFile::FromBytes(Bytes("[Form]\nX=1\n"));
    EXPECT_FALSE(FromBytes.UpdateFile());
    ASSERT_TRUE(QDir::setCurrent(Before));
    EXPECT_TRUE(Entries(FDir.path()).isEmpty());
}

// Something that is not a readable regular file stands where the file should be. The store
// reads nothing from it and UpdateFile leaves it exactly as it was.
struct TInPlaceRow {
    const char* Name;
    std::function<bool(const QString& Path)> Make;  // puts the thing at Path
    std::function<bool(const QString& Path)> Intact; // it is still there, unchanged
};

const QByteArray Kept = Bytes("\xEF\xBB\xBF[Form]\nX=11\n\n");

class IniFileInPlace : public IniFileOnDisk, public ::testing::WithParamInterface<TInPlaceRow> {};

TEST_P(IniFileInPlace, IsNeverWrittenOver)
{
    const TInPlaceRow& Row = GetParam();
    const QString Path = PathOf(QStringLiteral("tokei-clock.ini"));
    ASSERT_TRUE(Row.Make(Path));
    TIniFile Store(Path);
    EXPECT_EQ(Store.ReadInteger(QStringLiteral("Form"), QStringLiteral("X"), -1), -1);
    Store.WriteInteger(QStringLiteral("Form"), QStringLiteral("X"), 22);
    EXPECT_FALSE(Store.UpdateFile());
    EXPECT_TRUE(Row.Intact(Path));
}

INSTANTIATE_TEST_SUITE_P(Kinds, IniFileInPlace, ::testing::Values(
    TInPlaceRow{"Directory",
        [](const QString& Path) { return QDir().mkdir(Path) && WriteBytes(Path + QStringLiteral("/inside"), Kept); },
        [](const QString& Path) { return QFileInfo(Path).isDir() && ReadBytes(Path + QStringLiteral("/inside")) == Kept; }},
    TInPlaceRow{"DanglingLink",
        [](const QString& Path) { return QFile::link(QStringLiteral("nowhere.ini"), Path); },
        [](const QString& Path) {
            const QString Target = QFileInfo(Path).symLinkTarget();
            return Target.endsWith(QStringLiteral("/nowhere.ini")) && !QFileInfo::exists(Target);
        }},
    // Opening a pipe to read it would wait for a writer forever.
    TInPlaceRow{"Pipe",
        [](const QString& Path) { return ::mkfifo(QFile::encodeName(Path).constData(), 0644) == 0; },
        [](const QString& Path) { return QFileInfo(Path).isFile() == false && QFileInfo(Path).exists(); }}),
    [](const ::testing::TestParamInfo<TInPlaceRow>& Info) { return std::string(Info.param.Name); });

// A file the user may write but not read, in a folder the user may write: saving could replace
// it, and must not, since what it held would be lost.
TEST_F(IniFileOnDisk, AnUnreadableFileIsNeverWrittenOver)
{
    const QString Folder = PathOf(QStringLiteral("open"));
    const QString Path = Folder + QStringLiteral("/tokei-clock.ini");
    ASSERT_TRUE(QDir().mkdir(Folder));
    ASSERT_TRUE(SetMode(Folder, 0777));
    ASSERT_TRUE(WriteBytes(Path, Kept));
    ASSERT_TRUE(SetMode(Path, 0222));

    const std::optional<bool> Updated = AsUnprivilegedUser([&] {
        TIniFile Store(Path);
        Store.WriteInteger(QStringLiteral("Form"), QStringLiteral("X"), 22);
        return Store.UpdateFile();
    });
    ASSERT_TRUE(SetMode(Path, 0644));
    if (!Updated)
        GTEST_SKIP() << "cannot run as an unprivileged user (uid " << Nobody << ") to test permissions";
    EXPECT_FALSE(*Updated);
    EXPECT_EQ(ReadBytes(Path), Kept);
    EXPECT_EQ(Entries(Folder), QStringList{QStringLiteral("tokei-clock.ini")});
}

// A folder that cannot take a new file. The file in it is writable, so a save that wrote in
// place instead of renaming a finished copy over it would get through, and must not.
TEST_F(IniFileOnDisk, AnUnwritableFolderIsLeftAlone)
{
    const QString Folder = PathOf(QStringLiteral("read-only"));
    const QString Path = Folder + QStringLiteral("/tokei-clock.ini");
    ASSERT_TRUE(QDir().mkdir(Folder));
    ASSERT_TRUE(WriteBytes(Path, Kept));
    ASSERT_TRUE(SetMode(Path, 0666));
    ASSERT_TRUE(SetMode(Folder, 0555));

    const std::optional<bool> Updated = AsUnprivilegedUser([&] {
        TIniFile Store(Path);
        Store.WriteInteger(QStringLiteral("Form"), QStringLiteral("X"), 22);
        const bool Existing = Store.UpdateFile();
        TIniFile Absent(Folder + QStringLiteral("/absent.ini"));
        return Absent.UpdateFile() || Existing;
    });
    ASSERT_TRUE(SetMode(Folder, 0755));
    if (!Updated)
        GTEST_SKIP() << "cannot run as an unprivileged user (uid " << Nobody << ") to test permissions";
    EXPECT_FALSE(*Updated);
    EXPECT_EQ(ReadBytes(Path), Kept);
    EXPECT_EQ(Entries(Folder), QStringList{QStringLiteral("tokei-clock.ini")});
}

// No permission can get around a folder that is not there or is a file; root included.
TEST_F(IniFileOnDisk, NoFolderToWriteInto)
{
    const QString NotAFolder = PathOf(QStringLiteral("plain-file"));
    ASSERT_TRUE(WriteBytes(NotAFolder, Kept));
    for (const QString& Path : {PathOf(QStringLiteral("missing/tokei-clock.ini")), NotAFolder + QStringLiteral("/tokei-clock.ini")}) {
        SCOPED_TRACE(Path.toStdString());
        TIniFile Store(Path);
        EXPECT_FALSE(Store.UpdateFile());
    }
    EXPECT_EQ(ReadBytes(NotAFolder), Kept);
    EXPECT_EQ(Entries(FDir.path()), QStringList{QStringLiteral("plain-file")});
}

} // namespace

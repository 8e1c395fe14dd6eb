// The path helpers: the executable's own path, extension replacement, whether a file stands.

#include "rtl/Paths.h"

#include "rtl/TestBytes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include <sys/stat.h>

namespace {

// Name becomes the last part of the test's name, so it must be unique in its table and hold only
// letters, digits and underscores; the other strings are UTF-8.
struct TExtRow {
    const char* Name;
    const char* FileName;
    const char* Extension;
    const char* Expected;
};

class ChangeFileExtTest : public ::testing::TestWithParam<TExtRow> {};

TEST_P(ChangeFileExtTest, ReplacesOrAppendsTheExtension)
{
    const TExtRow& Row = GetParam();
    EXPECT_EQ(ChangeFileExt(QString::fromUtf8(Row.FileName), QString::fromUtf8(Row.Extension)), QString::fromUtf8(Row.Expected));
}

// The extension starts at the last dot after the last slash. In "/a.b/c" the only dot sits in the
// folder, so ".ini" is appended; in "/a/.c" the dot opens the name, so all of ".c" is replaced,
// giving "/a/.ini". No dot is supplied for the caller: "txt" turns "/a/c.exe" into "/a/ctxt".
INSTANTIATE_TEST_SUITE_P(Names, ChangeFileExtTest, ::testing::Values(
    TExtRow{"NoExtensionAppends", "/a/tokei-clock", ".ini", "/a/tokei-clock.ini"},
    TExtRow{"DotInFolderIsNoExtension", "/a.b/c", ".ini", "/a.b/c.ini"},
    TExtRow{"ExtensionReplaced", "/a/c.exe", ".ini", "/a/c.ini"},
    TExtRow{"OnlyTheLastExtension", "/a/c.tar.gz", ".ini", "/a/c.tar.ini"},
    TExtRow{"AlreadyIni", "/a/c.ini", ".ini", "/a/c.ini"},
    TExtRow{"TrailingDot", "/a/c.", ".ini", "/a/c.ini"},
    TExtRow{"LeadingDotOfTheName", "/a/.c", ".ini", "/a/.ini"},
    TExtRow{"RelativeName", "c.exe", ".ini", "c.ini"},
    TExtRow{"BareName", "c", ".ini", "c.ini"},
    TExtRow{"FolderOnly", "/a.b/", ".ini", "/a.b/.ini"},
    TExtRow{"Empty", "", ".ini", ".ini"},
    TExtRow{"NonAscii", "/時計/時計.app", ".ini", "/時計/時計.ini"},
    TExtRow{"EmptyExtensionRemoves", "/a/c.exe", "", "/a/c"},
    TExtRow{"ExtensionTakenAsGiven", "/a/c.exe", "txt", "/a/ctxt"}),
    [](const ::testing::TestParamInfo<TExtRow>& Info) { return std::string(Info.param.Name); });

// Compares device and inode, so a link and its target count as the same file. If stat fails for
// either path the answer is false, even when both are missing.
bool SameFile(const QString& A, const QString& B)
{
    struct stat InfoA {};
    struct stat InfoB {};
    return ::stat(QFile::encodeName(A).constData(), &InfoA) == 0 && ::stat(QFile::encodeName(B).constData(), &InfoB) == 0
        && InfoA.st_dev == InfoB.st_dev && InfoA.st_ino == InfoB.st_ino;
}

TEST(ParamStr, ZeroIsThisExecutablesCanonicalPath)
{
    // argv[0] as this run was started: a path to this test binary, resolved here independently.
    const QString Started = QFileInfo(QCoreApplication::arguments().value(0)).canonicalFilePath();
    // canonicalFilePath gives an empty string when the path doesn't resolve, and the comparison
    // below would then prove nothing.
    ASSERT_FALSE(Started.isEmpty());
    EXPECT_EQ(ParamStr(0), Started);
    EXPECT_TRUE(SameFile(ParamStr(0), QStringLiteral("/proc/self/exe")));
}

TEST(ParamStr, OtherIndicesAreEmpty)
{
    for (const int Index : {1, 2, -1, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(Index);
        EXPECT_TRUE(ParamStr(Index).isEmpty());
    }
}

// What happens to a running executable's file can only be seen from inside that process: the
// parent runs a copy of this binary limited to the test below, which changes its own file and
// then asks for ParamStr(0).
constexpr const char* ChangeVariable = "TOKEI_TEST_EXE_CHANGE";
constexpr const char* CopyVariable = "TOKEI_TEST_EXE_COPY";
// Must match the name of the TEST below, since it is both the child's filter and the text sought
// in its output. The DISABLED_ prefix keeps ordinary runs from starting that test.
constexpr const char* ChildTest = "ParamStrChild.DISABLED_AfterItsOwnFileChanged";

TEST(ParamStrChild, DISABLED_AfterItsOwnFileChanged)
{
    const QString Change = qEnvironmentVariable(ChangeVariable);
    const QString Copy = qEnvironmentVariable(CopyVariable);
    // Disabled tests can also be run by hand; without both variables there is no copy to change,
    // so the test leaves before touching a file.
    if (Change.isEmpty() || Copy.isEmpty())
        GTEST_SKIP() << "run only as the child of ParamStrAfterFileChange";
    // Stops before any file is changed unless this process really runs from Copy.
    ASSERT_EQ(ParamStr(0), Copy);

    const QString Moved = Copy + QStringLiteral("-moved");
    // Stays empty for "deleted" and "decoy", where the running file has no name left and
    // ParamStr(0) must be empty.
    QString Expected;
    if (Change == QLatin1String("deleted")) {
        ASSERT_TRUE(QFile::remove(Copy));
    } else if (Change == QLatin1String("replaced")) {
        // The usual way to update a program: a new file renamed over the old one's name, which
        // is where the program runs from next time.
        ASSERT_TRUE(QFile::copy(Copy, Copy + QStringLiteral(".new")));
        // The C rename replaces an existing target, while QFile::rename refuses when the new name
        // is taken.
        ASSERT_EQ(::rename(QFile::encodeName(Copy + QStringLiteral(".new")).constData(), QFile::encodeName(Copy).constData()), 0);
        Expected = Copy;
    } else if (Change == QLatin1String("decoy")) {
        // The kernel's link now reads "<path> (deleted)"; a file of that name is not us either.
        ASSERT_TRUE(QFile::remove(Copy));
        QFile Decoy(Copy + QStringLiteral(" (deleted)"));
        ASSERT_TRUE(Decoy.open(QIODevice::WriteOnly));
    } else if (Change == QLatin1String("moved")) {
        // A rename keeps the same file; the kernel's link follows it.
        ASSERT_TRUE(QFile::rename(Copy, Moved));
        Expected = Moved;
    } else {
        FAIL() << "unknown change " << Change.toStdString();
    }
    EXPECT_EQ(ParamStr(0), Expected);
}

struct TChangeRow {
    const char* Name;
    const char* Change;
};

class ParamStrAfterFileChange : public ::testing::TestWithParam<TChangeRow> {};

// Each row gets its own copy and child process, so the changes never touch the binary running
// here. The child judges ParamStr(0); the parent checks that the child ran and passed.
TEST_P(ParamStrAfterFileChange, NamesTheRunningExecutableAsItIsNamedNow)
{
    // Beside this binary, not in /tmp, which may forbid running programs.
    QTemporaryDir Dir(QFileInfo(ParamStr(0)).absolutePath() + QStringLiteral("/paramstr-XXXXXX"));
    ASSERT_TRUE(Dir.isValid());
    // What the child makes is named Copy plus a suffix, so it lands in Dir and is removed along
    // with it.
    const QString Copy = Dir.filePath(QStringLiteral("rtl-tests-copy"));
    ASSERT_TRUE(QFile::copy(ParamStr(0), Copy));

    // Starts from the parent's environment, so that settings the binary may need to load, such as
    // library paths, still reach the child.
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    Environment.insert(QString::fromLatin1(ChangeVariable), QString::fromLatin1(GetParam().Change));
    Environment.insert(QString::fromLatin1(CopyVariable), Copy);
    QProcess Child;
    Child.setProcessEnvironment(Environment);
    Child.setProcessChannelMode(QProcess::MergedChannels);
    Child.start(Copy, {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + QString::fromLatin1(ChildTest)});
    // False after 60 seconds, and also when the copy could not be started.
    ASSERT_TRUE(Child.waitForFinished(60000)) << Child.errorString().toStdString();
    const QByteArray Output = Child.readAll();
    EXPECT_EQ(Child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(Child.exitCode(), 0) << Output.toStdString();
    // Exit code 0 is not enough: a skipped test ends with 0 too, but only a passed one prints this
    // OK line.
    EXPECT_TRUE(Output.contains(QByteArray("[       OK ] ") + ChildTest)) << Output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Changes, ParamStrAfterFileChange, ::testing::Values(
    TChangeRow{"Deleted", "deleted"},
    TChangeRow{"Replaced", "replaced"},
    TChangeRow{"DeletedWithADecoyNamedLikeTheLink", "decoy"},
    TChangeRow{"MovedIsStillFound", "moved"}),
    [](const ::testing::TestParamInfo<TChangeRow>& Info) { return std::string(Info.param.Name); });

TEST(FileExists, OnlyARegularFileOrALinkToOne)
{
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    const QString File = Dir.filePath(QStringLiteral("file"));
    QFile Made(File);
    ASSERT_TRUE(Made.open(QIODevice::WriteOnly));
    Made.close();
    ASSERT_TRUE(QFile::link(File, Dir.filePath(QStringLiteral("link"))));
    // The target "gone" is never created, so the link itself is there but leads nowhere.
    ASSERT_TRUE(QFile::link(Dir.filePath(QStringLiteral("gone")), Dir.filePath(QStringLiteral("dangling"))));
    ASSERT_TRUE(QDir(Dir.path()).mkdir(QStringLiteral("folder")));
    const struct {
        const char* Name;
        bool Exists;
    } Rows[] = {{"file", true}, {"link", true}, {"dangling", false}, {"folder", false}, {"missing", false}};
    for (const auto& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        EXPECT_EQ(FileExists(Dir.filePath(QString::fromLatin1(Row.Name))), Row.Exists);
    }
    EXPECT_FALSE(FileExists(QString()));
}

} // namespace

// Restoring and saving the window's bounds, on a bare form and a placement file in a temporary
// folder.

#include "placement/Placement.h"

#include "gui/Application.h"
#include "gui/Forms.h"

#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

/// A bare form that logs its bounds at each resize, and can be told to fail on one.
class TBoundsForm : public TForm {
public:
    explicit TBoundsForm(TComponent* AOwner)
        : TForm(AOwner)
    {
        OnResize = [this](TObject*) {
            Log.push_back(std::to_string(Left) + "," + std::to_string(Top) + " " + std::to_string(Width) + "x"
                          + std::to_string(Height));
            if (static_cast<int>(Log.size()) == FailAtResize)
                throw std::runtime_error("resize handler failed");
        };
    }
    std::vector<std::string> Log;
    int FailAtResize = 0;
};

class Placement : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Executable = Dir.filePath(QStringLiteral("clock"));
        QFile Exe(Executable);
        ASSERT_TRUE(Exe.open(QIODevice::WriteOnly));
        File = TPlacementFile(Executable);
        Form.reset(TApplication::Construct(Reference, nullptr));
        Form->Width = 200;
        Form->Height = 160;
        Form->Log.clear();
    }

    void Store(const QByteArray& Bytes) const
    {
        QFile Ini(File.Path());
        ASSERT_TRUE(Ini.open(QIODevice::WriteOnly));
        ASSERT_EQ(Ini.write(Bytes), Bytes.size());
    }

    QByteArray Stored() const
    {
        QFile Ini(File.Path());
        return Ini.open(QIODevice::ReadOnly) ? Ini.readAll() : QByteArray("<no file>");
    }

    QTemporaryDir Dir;
    QString Executable;
    TPlacementFile File;
    // Before the form, which clears it as it goes.
    TBoundsForm* Reference = nullptr;
    std::unique_ptr<TBoundsForm> Form;
};

const QByteArray Bom("\xEF\xBB\xBF");

TEST_F(Placement, FileIsBesideTheExecutableWithItsExtensionReplaced)
{
    EXPECT_EQ(File.Path(), Dir.filePath(QStringLiteral("clock.ini")));
    QFile Other(Dir.filePath(QStringLiteral("tokei.bin")));
    ASSERT_TRUE(Other.open(QIODevice::WriteOnly));
    EXPECT_EQ(TPlacementFile(Other.fileName()).Path(), Dir.filePath(QStringLiteral("tokei.ini")));
    EXPECT_TRUE(TPlacementFile().Path().isEmpty());
    EXPECT_TRUE(TPlacementFile(QString()).Path().isEmpty());
}

TEST_F(Placement, RestoreAppliesLeftTopWidthHeightEachAtOnce)
{
    Store("[Form]\nX=30\nY=40\nW=300\nH=250\n");
    RestorePlacement(*Form, File);
    // The width is in force, and the face laid out for it, before the height is read.
    const std::vector<std::string> Expected = {"30,40 300x160", "30,40 300x250"};
    EXPECT_EQ(Form->Log, Expected);
    EXPECT_EQ(Stored(), Bom + "[Form]\nX=30\nY=40\nW=300\nH=250\n\n");
}

TEST_F(Placement, RestoreOfNoFileGivesTheDefaultsAndWritesThemBack)
{
    RestorePlacement(*Form, File);
    EXPECT_EQ(Form->Left, 0);
    EXPECT_EQ(Form->Top, 0);
    EXPECT_EQ(Form->Width, 200);
    EXPECT_EQ(Form->Height, 160);
    // Reading adds nothing; the file written back is the empty store.
    EXPECT_EQ(Stored(), Bom);
}

TEST_F(Placement, AFailureWhileRestoringKeepsWhatWasAppliedAndStillWritesTheFile)
{
    Store("[Form]\nX=30\nY=40\nW=300\nH=250\nZ=kept\n");
    Form->FailAtResize = 1;
    RestorePlacement(*Form, File);
    EXPECT_EQ(Form->Left, 30);
    EXPECT_EQ(Form->Top, 40);
    EXPECT_EQ(Form->Width, 300);
    EXPECT_EQ(Form->Height, 160) << "the height is never read after the failure";
    EXPECT_EQ(Stored(), Bom + "[Form]\nX=30\nY=40\nW=300\nH=250\nZ=kept\n\n");
}

TEST_F(Placement, SaveWritesTheBoundsAndKeepsEverythingElse)
{
    Store("[Other]\na=1\n[Form]\nH=1\nX=9\n");
    Form->Left = 12;
    Form->Top = -7;
    Form->Width = 321;
    Form->Height = 123;
    SavePlacement(*Form, File);
    EXPECT_EQ(Stored(), Bom + "[Other]\na=1\n\n[Form]\nH=123\nX=12\nY=-7\nW=321\n\n");
}

TEST_F(Placement, SaveFollowsTheExecutableThatStandsAtItsPath)
{
    struct TRow {
        const char* Name;
        bool Replace;
        bool Remove;
        bool Saved;
    };
    for (const TRow Row : {TRow{"kept", false, false, true}, TRow{"replaced by a newer build", true, false, true},
                           TRow{"deleted", false, true, false}}) {
        SCOPED_TRACE(Row.Name);
        QFile::remove(File.Path());
        if (Row.Replace) { // renamed over it, as an install does
            QFile Newer(Executable + QStringLiteral(".new"));
            ASSERT_TRUE(Newer.open(QIODevice::WriteOnly));
            Newer.close();
            ASSERT_TRUE(QDir().rename(Executable, Executable + QStringLiteral(".old")));
            ASSERT_TRUE(QDir().rename(Executable + QStringLiteral(".new"), Executable));
        }
        if (Row.Remove) {
            ASSERT_TRUE(QFile::remove(Executable));
        }
        SavePlacement(*Form, File);
        EXPECT_EQ(QFile::exists(File.Path()), Row.Saved);
    }
}

TEST_F(Placement, TheRunningExecutableIsNeverItsOwnPlacementFile)
{
    // The placement name of an executable "runner" is a link to this very program, as an
    // executable named runner.ini, or a link to it named so, would be.
    const QString Running = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    ASSERT_FALSE(Running.isEmpty());
    const QString Runner = Dir.filePath(QStringLiteral("runner"));
    ASSERT_TRUE(QFile::link(Running, Runner + QStringLiteral(".ini")));
    const TPlacementFile Own(Runner);
    EXPECT_TRUE(Own.Path().isEmpty());
    Form->Left = 40;
    RestorePlacement(*Form, Own);
    EXPECT_EQ(Form->Left, DefaultLeft);
    // Any other file, even one beside it, is the placement file as usual.
    EXPECT_EQ(File.Path(), Dir.filePath(QStringLiteral("clock.ini")));
}

TEST_F(Placement, NoFileReadsAndWritesNothing)
{
    const TPlacementFile None;
    Form->Width = 345;
    RestorePlacement(*Form, None);
    EXPECT_EQ(Form->Width, 200) << "the defaults, as for a missing file";
    SavePlacement(*Form, None);
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("clock")});
}

} // namespace

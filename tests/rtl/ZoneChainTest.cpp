// The watch over /etc/localtime's chain, on a chain of the test's own in a temporary folder:
// which changes say the zone is to be read again, however they interleave with the draining
// of events and the arming of the chain anew.

#include "rtl/ZoneChain.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class ZoneChainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Folder.isValid());
        ASSERT_EQ(::mkdir(Path("zones").constData(), 0700), 0);
    }

    QByteArray Path(const char* Name) const { return QFile::encodeName(Folder.filePath(QString::fromUtf8(Name))); }

    void Link(const char* Target, const char* Name) const
    {
        ASSERT_EQ(::symlink(Path(Target).constData(), Path(Name).constData()), 0);
    }

    /// Writes Bytes to an open descriptor and closes it: the end of a write.
    static void WriteAndClose(int Fd, const char* Bytes)
    {
        const auto Size = static_cast<ssize_t>(std::strlen(Bytes));
        ASSERT_EQ(::write(Fd, Bytes, static_cast<size_t>(Size)), Size);
        ASSERT_EQ(::close(Fd), 0);
    }

    void MakeFile(const char* Name, const char* Bytes) const
    {
        const int Fd = ::open(Path(Name).constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(Fd, 0);
        WriteAndClose(Fd, Bytes);
    }

    QTemporaryDir Folder;
};

TEST_F(ZoneChainTest, AFileMadeUnderADanglingLinkIsReadOnceWrittenWhateverTheOrder)
{
    // The link names a file still to be made. Each row is one order of the file's creation,
    // the drain of its first event, the end of its write and the arming that the drain asks for.
    enum class TOrder { WriteEndsAfterArming, WriteEndsBetweenDrainAndArming, WriteEndsBeforeDrain };
    for (const TOrder Order : {TOrder::WriteEndsAfterArming, TOrder::WriteEndsBetweenDrainAndArming,
                               TOrder::WriteEndsBeforeDrain}) {
        SCOPED_TRACE(static_cast<int>(Order));
        ::unlink(Path("zones/zone").constData());
        ::unlink(Path("localtime").constData());
        Link("zones/zone", "localtime");
        TZoneChain Chain(Path("localtime"));
        ASSERT_TRUE(Chain.Open());
        ASSERT_TRUE(Chain.Arm()) << "a missing file at the chain's end is watched through its folder";

        const int Fd = ::open(Path("zones/zone").constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(Fd, 0);
        if (Order == TOrder::WriteEndsBeforeDrain)
            WriteAndClose(Fd, "TZif");
        EXPECT_TRUE(Chain.Drain()) << "the file's creation changes the chain";
        if (Order == TOrder::WriteEndsBetweenDrainAndArming)
            WriteAndClose(Fd, "TZif");
        ASSERT_TRUE(Chain.Arm());
        if (Order == TOrder::WriteEndsAfterArming) {
            EXPECT_FALSE(Chain.TakeChanged()) << "a file still being written is not read";
            WriteAndClose(Fd, "TZif");
        }
        Chain.Drain();
        EXPECT_TRUE(Chain.TakeChanged()) << "the written file is to be read";
        EXPECT_FALSE(Chain.TakeChanged()) << "and only once";
    }
}

TEST_F(ZoneChainTest, AHardLinkMadeWhereTheLinkPointsIsReadAtOnce)
{
    // A hard link is whole when it appears: no write follows to wait for.
    MakeFile("whole", "TZif");
    Link("zones/zone", "localtime");
    TZoneChain Chain(Path("localtime"));
    ASSERT_TRUE(Chain.Open());
    ASSERT_TRUE(Chain.Arm());
    ASSERT_EQ(::link(Path("whole").constData(), Path("zones/zone").constData()), 0);
    EXPECT_TRUE(Chain.Drain());
    EXPECT_TRUE(Chain.TakeChanged());
}

TEST_F(ZoneChainTest, AfterTheLinkIsReplacedOnlyTheNewTargetIsWatched)
{
    MakeFile("zones/old", "TZif");
    MakeFile("zones/new", "TZif");
    Link("zones/old", "localtime");
    TZoneChain Chain(Path("localtime"));
    ASSERT_TRUE(Chain.Open());
    ASSERT_TRUE(Chain.Arm());
    EXPECT_FALSE(Chain.Drain());
    EXPECT_FALSE(Chain.TakeChanged()) << "nothing changed yet";

    // A new link renamed over the old one, as a change of the system's zone does it.
    Link("zones/new", "localtime.new");
    ASSERT_EQ(std::rename(Path("localtime.new").constData(), Path("localtime").constData()), 0);
    EXPECT_TRUE(Chain.Drain());
    EXPECT_TRUE(Chain.TakeChanged()) << "the replaced link";
    ASSERT_TRUE(Chain.Arm());

    MakeFile("zones/old", "TZif old");
    Chain.Drain();
    EXPECT_FALSE(Chain.TakeChanged()) << "the old target, rewritten, is no longer the zone";
    MakeFile("zones/new", "TZif new");
    Chain.Drain();
    EXPECT_TRUE(Chain.TakeChanged()) << "the new target, rewritten";
}

TEST_F(ZoneChainTest, AChainThroughAMissingFolderCannotBeWhollyWatched)
{
    Link("gone/zone", "localtime");
    TZoneChain Chain(Path("localtime"));
    ASSERT_TRUE(Chain.Open());
    EXPECT_FALSE(Chain.Arm()) << "the folder where the file would appear cannot be watched";
    ASSERT_EQ(::mkdir(Path("gone").constData(), 0700), 0);
    EXPECT_TRUE(Chain.Arm()) << "once the folder is there";
    TZoneChain Closed(Path("localtime"));
    EXPECT_FALSE(Closed.Arm()) << "without a descriptor nothing is watched";
}

} // namespace

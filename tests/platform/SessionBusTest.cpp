/*
 * Checks how bus addresses are written and which ones are accepted. Building an address and
 * telling its transports are tried on text alone; the stricter check for an address from the
 * display is tried against real sockets, links and files in a temporary folder. In both checks a
 * single refused entry refuses the whole list, and an empty address is refused too.
 */
#include "platform/SessionBus.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

TEST(SessionBus, UnixPathAddressEscapesWhatAddressesReserve)
{
    EXPECT_EQ(SessionBus::UnixPathAddress("/run/user/1000/bus"), QByteArray("unix:path=/run/user/1000/bus"));
    // Commas, equals signs and semicolons divide an address and the percent sign starts an escape,
    // so each is written as a percent sign and two lowercase hex digits. Slashes stay as they are.
    EXPECT_EQ(SessionBus::UnixPathAddress("/tmp/a b,c=d;e%f/bus"), QByteArray("unix:path=/tmp/a%20b%2cc%3dd%3be%25f/bus"));
    // Escaping goes byte by byte, so this one character of three UTF-8 bytes gives three escapes.
    EXPECT_EQ(SessionBus::UnixPathAddress("/tmp/\xe6\x99\x82/bus"), QByteArray("unix:path=/tmp/%e6%99%82/bus"));
}

struct TAddressRow {
    const char* Address;
    bool Accepted;
};

TEST(SessionBus, OnlyUnixTransportsNameALocalBus)
{
    // The whole transport name must match: unixexec begins like unix but runs a program.
    const TAddressRow Rows[] = {
        {"unix:abstract=/tmp/dbus-Abc,guid=0123", true},
        {"unix:path=/run/user/0/bus", true},
        {"unix:path=/a;unix:abstract=/b", true},
        {"unixexec:path=/bin/sh,argv0=sh,argv1=-c,argv2=id", false},
        {"tcp:host=example.org,port=1234", false},
        {"unix:path=/a;tcp:host=example.org,port=1", false},
        {"autolaunch:", false},
        {"", false},
        {";", false},
    };
    for (const TAddressRow& Row : Rows)
        EXPECT_EQ(SessionBus::NamesUnixOnly(Row.Address), Row.Accepted) << Row.Address;
}

/// A socket listening at Path, closed when it goes.
class TListeningSocket {
public:
    explicit TListeningSocket(const QByteArray& Path)
        : FFd(::socket(AF_UNIX, SOCK_STREAM, 0))
    {
        sockaddr_un Address{};
        Address.sun_family = AF_UNIX;
        // At most one byte less than the array is copied into the zeroed structure, so the path
        // stays null-terminated. A longer path would be cut short.
        Path.left(sizeof Address.sun_path - 1).toStdString().copy(Address.sun_path, sizeof Address.sun_path - 1);
        // False if either call fails, also when no socket could be made, so tests assert it before
        // relying on the path.
        Bound = ::bind(FFd, reinterpret_cast<const sockaddr*>(&Address), sizeof Address) == 0 && ::listen(FFd, 1) == 0;
    }
    ~TListeningSocket() { ::close(FFd); }
    // A copy would close the same descriptor a second time.
    TListeningSocket(const TListeningSocket&) = delete;
    TListeningSocket& operator=(const TListeningSocket&) = delete;

    bool Bound = false;

private:
    int FFd;
};

TEST(SessionBus, ABusOnTheDisplayIsTakenOnlyOnASocketOfTheUsersOwn)
{
    // Declared before the sockets, so it is destroyed after them and removes the socket files,
    // which closing leaves behind.
    const QTemporaryDir Folder;
    ASSERT_TRUE(Folder.isValid());
    const QByteArray Base = QFile::encodeName(Folder.path());
    const TListeningSocket Own(Base + "/bus");
    // The space makes this path reachable only through its escaped form, a%20b.
    const TListeningSocket Spaced(Base + "/a b");
    ASSERT_TRUE(Own.Bound && Spaced.Bound);
    // The link leads to a socket that is accepted by its own name, so its refusal below shows that
    // links are not followed.
    ASSERT_TRUE(QFile::link(Folder.path() + "/bus", Folder.path() + "/link"));
    QFile Plain(Folder.path() + "/plain");
    ASSERT_TRUE(Plain.open(QIODevice::WriteOnly));
    Plain.close();

    // The addresses are made here, so the rows hold them.
    const struct {
        QByteArray Address;
        bool Accepted;
    } Rows[] = {
        {"unix:path=" + Base + "/bus", true},
        {"unix:path=" + Base + "/bus,guid=0123456789abcdef0123456789abcdef", true},
        {"unix:path=" + Base + "/a%20b", true},
        {"unix:path=" + Base + "/bus;unix:path=" + Base + "/a%20b", true},
        // The owner of an abstract socket cannot be checked.
        {"unix:abstract=" + Base + "/bus", false},
        {"unix:path=" + Base + "/bus;unix:abstract=/tmp/other", false},
        {"unix:path=" + Base + "/bus,abstract=/tmp/other", false},
        {"unix:tmpdir=/tmp", false},
        {"unix:runtime=yes", false},
        {"unix:path=" + Base + "/link", false},
        {"unix:path=" + Base + "/plain", false},
        {"unix:path=" + Base + "/missing", false},
        {"unix:path=" + Base + "/bus%00x", false},
        {"unixexec:path=/bin/sh,argv0=sh,argv1=-c,argv2=id", false},
        {"", false},
    };
    // The %00 row matters because a decoded null byte would end a C string early, turning bus%00x
    // into the acceptable bus.
    for (const auto& Row : Rows)
        EXPECT_EQ(SessionBus::AcceptedFromDisplay(Row.Address), Row.Accepted) << Row.Address.constData();
}

TEST(SessionBus, ABusOnAnotherUsersSocketIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a socket to another user takes root";
    const QTemporaryDir Folder;
    ASSERT_TRUE(Folder.isValid());
    const QByteArray Path = QFile::encodeName(Folder.path()) + "/bus";
    const TListeningSocket Socket(Path);
    ASSERT_TRUE(Socket.Bound);
    // Accepted while the socket is still the user's own, so the refusal after the change of owner
    // can come from nothing else.
    ASSERT_TRUE(SessionBus::AcceptedFromDisplay("unix:path=" + Path));
    ASSERT_EQ(::lchown(Path.constData(), 65534, 65534), 0);
    EXPECT_FALSE(SessionBus::AcceptedFromDisplay("unix:path=" + Path));
}

} // namespace

/*
 * Checks how a socket path is written as a D-Bus address and which addresses offered by the
 * display are accepted.
 */
#include "platform/SessionBus.h"

#include <gtest/gtest.h>

namespace {

TEST(SessionBus, UnixPathAddressEscapesWhatAddressesReserve)
{
    EXPECT_EQ(SessionBus::UnixPathAddress("/run/user/1000/bus"), QByteArray("unix:path=/run/user/1000/bus"));
    EXPECT_EQ(SessionBus::UnixPathAddress("/tmp/a b,c=d;e%f/bus"), QByteArray("unix:path=/tmp/a%20b%2cc%3dd%3be%25f/bus"));
    // Escaping goes byte by byte, so one character outside ASCII becomes three escapes here, one
    // for each byte of its UTF-8 form.
    EXPECT_EQ(SessionBus::UnixPathAddress("/tmp/\xe6\x99\x82/bus"), QByteArray("unix:path=/tmp/%e6%99%82/bus"));
}

struct TAddressRow {
    const char* Address;
    bool Accepted;
};

TEST(SessionBus, OnlyUnixAddressesAreTakenFromTheDisplay)
{
    // One entry of another transport rejects the whole list, as a client may try each entry in
    // turn. The name must be compared up to its colon: unixexec also begins with unix, but it
    // starts a program.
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
        EXPECT_EQ(SessionBus::AcceptedFromDisplay(Row.Address), Row.Accepted) << Row.Address;
}

} // namespace

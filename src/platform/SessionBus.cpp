#include "platform/SessionBus.h"

#include "platform/XcbHandles.h"

#include <QByteArray>
#include <QFile>
#include <QtGlobal>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/// The user's bus, $XDG_RUNTIME_DIR/bus, when it is a socket the user owns; empty otherwise.
/// lstat, as libdbus checks it: a link, even to the user's own socket, is refused there, and
/// libdbus would then start a bus of its own.
bool IsOwnSocket(const QByteArray& Path)
{
    struct stat Info {};
    return !Path.isEmpty() && ::lstat(Path.constData(), &Info) == 0 && S_ISSOCK(Info.st_mode) && Info.st_uid == ::getuid();
}

QByteArray UserBus()
{
    const QByteArray Runtime = qgetenv("XDG_RUNTIME_DIR");
    if (Runtime.isEmpty())
        return {};
    const QByteArray Path = Runtime + "/bus";
    return IsOwnSocket(Path) ? Path : QByteArray();
}

/// The socket a unix: transport of an address names by path= (its value unescaped), or empty
/// when it names none or names something else besides (abstract=, dir=, runtime=, ...).
QByteArray SocketPath(const QByteArray& Transport)
{
    QByteArray Path;
    for (const QByteArray& Pair : Transport.mid(static_cast<qsizetype>(sizeof "unix:" - 1)).split(',')) {
        const qsizetype Equals = Pair.indexOf('=');
        const QByteArray Key = Pair.left(Equals < 0 ? 0 : Equals);
        if (Key == "guid")
            continue;
        if (Key != "path" || !Path.isEmpty())
            return {};
        Path = QByteArray::fromPercentEncoding(Pair.mid(Equals + 1));
    }
    // A NUL in the escaped value would name another file than the one checked.
    return Path.contains('\0') ? QByteArray() : Path;
}

QByteArray MachineId()
{
    for (const char* Path : {"/var/lib/dbus/machine-id", "/etc/machine-id"}) {
        QFile File(QString::fromLatin1(Path));
        if (File.open(QIODevice::ReadOnly)) {
            const QByteArray Id = File.readLine(64).trimmed();
            if (Id.size() == 32)
                return Id;
        }
    }
    return {};
}

QByteArray UserName()
{
    const passwd* Entry = ::getpwuid(::getuid());
    return Entry ? QByteArray(Entry->pw_name) : QByteArray();
}

/// The address of the bus that dbus-launch started for this user on this X display, which it
/// records on a window owning the selection _DBUS_SESSION_BUS_SELECTION_<user>_<machine id>.
QByteArray BusOfXDisplay()
{
    const QByteArray User = UserName();
    const QByteArray Machine = MachineId();
    if (qEnvironmentVariableIsEmpty("DISPLAY") || User.isEmpty() || Machine.isEmpty())
        return {};
    const TXcbConnection Connection;
    xcb_connection_t* C = Connection.Get();
    QByteArray Address;
    if (Connection.Connected()) {
        const QByteArray Selection = "_DBUS_SESSION_BUS_SELECTION_" + User + '_' + Machine;
        const QByteArray AddressName = "_DBUS_SESSION_BUS_ADDRESS";
        const auto SelectionCookie = xcb_intern_atom(C, 1, static_cast<uint16_t>(Selection.size()), Selection.constData());
        const auto AddressCookie = xcb_intern_atom(C, 1, static_cast<uint16_t>(AddressName.size()), AddressName.constData());
        const TXcbReply<xcb_intern_atom_reply_t> SelectionAtom(xcb_intern_atom_reply(C, SelectionCookie, nullptr));
        const TXcbReply<xcb_intern_atom_reply_t> AddressAtom(xcb_intern_atom_reply(C, AddressCookie, nullptr));
        if (SelectionAtom && AddressAtom && SelectionAtom->atom != XCB_ATOM_NONE && AddressAtom->atom != XCB_ATOM_NONE) {
            const TXcbReply<xcb_get_selection_owner_reply_t> Owner(
                xcb_get_selection_owner_reply(C, xcb_get_selection_owner(C, SelectionAtom->atom), nullptr));
            if (Owner && Owner->owner != XCB_WINDOW_NONE) {
                const TXcbReply<xcb_get_property_reply_t> Value(xcb_get_property_reply(
                    C, xcb_get_property(C, 0, Owner->owner, AddressAtom->atom, XCB_ATOM_STRING, 0, 1024), nullptr));
                if (Value && Value->format == 8)
                    Address = QByteArray(static_cast<const char*>(xcb_get_property_value(Value.get())),
                                         xcb_get_property_value_length(Value.get()));
            }
        }
    }
    // The recorded text may end in a NUL or a newline.
    return Address.trimmed().replace('\0', "");
}

} // namespace

namespace SessionBus {

void UseExistingOnly()
{
    // An empty value counts as none for libdbus too.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return;
    // Named outright, so that libdbus does not look again by rules of its own.
    if (const QByteArray Path = UserBus(); !Path.isEmpty()) {
        qputenv("DBUS_SESSION_BUS_ADDRESS", UnixPathAddress(Path));
        return;
    }
    const QByteArray Address = BusOfXDisplay();
    // "disabled:" names no transport: the connection fails at once, and nothing is started.
    qputenv("DBUS_SESSION_BUS_ADDRESS", AcceptedFromDisplay(Address) ? Address : QByteArray("disabled:"));
}

QByteArray UnixPathAddress(const QByteArray& Path)
{
    QByteArray Address = "unix:path=";
    for (const char C : Path) {
        const bool Plain = (C >= '0' && C <= '9') || (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '-' || C == '_' || C == '/' || C == '.' || C == '\\' || C == '*';
        if (Plain)
            Address += C;
        else
            Address += '%' + QByteArray::number(static_cast<unsigned char>(C), 16).rightJustified(2, '0');
    }
    return Address;
}

bool NamesUnixOnly(const QByteArray& Address)
{
    // An address may list several transports, tried in turn; each must be unix:.
    bool Any = false;
    for (const QByteArray& Entry : Address.split(';')) {
        if (Entry.isEmpty())
            continue;
        if (!Entry.startsWith("unix:"))
            return false;
        Any = true;
    }
    return Any;
}

bool AcceptedFromDisplay(const QByteArray& Address)
{
    if (!NamesUnixOnly(Address))
        return false;
    // Any X client can record a bus; one that listens on a socket of this user's is this user's.
    for (const QByteArray& Transport : Address.split(';')) {
        if (!Transport.isEmpty() && !IsOwnSocket(SocketPath(Transport)))
            return false;
    }
    return true;
}

} // namespace SessionBus

/*
 * Tells native Wayland from Xwayland by Qt's platform name and the session's environment, and
 * supplies window bounds and an exit.
 */
#include "platform/Wayland.h"

#include <QGuiApplication>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace Wayland {

bool SessionOffered()
{
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
}

bool Native()
{
    // A prefix match, because Qt also has platform names such as "wayland-egl".
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

bool ThroughXwayland()
{
    return QGuiApplication::platformName() == QLatin1String("xcb") && SessionOffered();
}

QRect UntoldOuterBounds(QPoint AskedTopLeft, QSize Client, const QMargins& Frame)
{
    return QRect(AskedTopLeft, Client.grownBy(Frame));
}

void EndProgram(int Status)
{
    // Closing Qt 6.4's Wayland connection can wait forever for its event thread.
    std::fflush(nullptr);
    // Runs no static destructors or atexit handlers, so nothing later would flush stdio.
    std::_Exit(Status);
}

} // namespace Wayland

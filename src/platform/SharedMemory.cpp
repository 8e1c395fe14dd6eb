/*
 * Settles from the window's opening size and the environment whether to set QT_XCB_NO_MITSHM, and
 * remembers a refusal that was already there.
 */
#include "platform/SharedMemory.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

qreal SharedMemory::KnownScale(const QByteArray& ScaleFactor)
{
    bool Ok = false;
    const qreal Scale = ScaleFactor.trimmed().toDouble(&Ok);
    return Ok && std::isfinite(Scale) && Scale > 0 ? Scale : 1;
}

bool SharedMemory::Pays(QSize LogicalSize, qreal Scale)
{
    if (LogicalSize.isEmpty())
        return false;
    // 500 by 400 at scale 2 gives 400 * 2 = 800, which just pays.
    return std::min(LogicalSize.width(), LogicalSize.height()) * Scale >= MinSide;
}

namespace {
bool Refused = false;
} // namespace

bool SharedMemory::UserRefused()
{
    return Refused;
}

void SharedMemory::ChooseFor(QSize LogicalSize)
{
    // Presence alone counts, even with an empty value; a second call would take the value put
    // below for the user's.
    if (qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) {
        Refused = true;
        return;
    }
    if (!Pays(LogicalSize, KnownScale(qgetenv("QT_SCALE_FACTOR"))))
        qputenv("QT_XCB_NO_MITSHM", "1");
}

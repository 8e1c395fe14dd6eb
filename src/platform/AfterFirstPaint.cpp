#include "platform/AfterFirstPaint.h"

#include <QEvent>
#include <QTimer>
#include <QWindow>

#include <utility>

TAfterFirstPaint::TAfterFirstPaint(QObject& App)
    : FApp(&App)
{
    App.installEventFilter(this);
}

void TAfterFirstPaint::Add(std::function<void()> Job)
{
    if (FDone) {
        Job();
        return;
    }
    FJobs.push_back(std::move(Job));
}

bool TAfterFirstPaint::eventFilter(QObject* Watched, QEvent* Event)
{
    // A window paints inside the handling of its exposure: a timer of no delay set now runs
    // once that handling, and so the paint and its flush, are over.
    if (Event->type() == QEvent::Expose && !FExposed && Watched->isWindowType() && static_cast<QWindow*>(Watched)->isExposed()) {
        FExposed = true;
        FApp->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] { RunAll(); });
    }
    return false;
}

void TAfterFirstPaint::RunAll()
{
    FDone = true;
    // A job may add another, which then runs at once.
    std::vector<std::function<void()>> Jobs = std::exchange(FJobs, {});
    for (const auto& Job : Jobs)
        Job();
}

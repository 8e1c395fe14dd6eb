#include "gui/Timer.h"

#include "platform/FormWindow.h"

#include <QTimerEvent>

TTimer::TTimer(TComponent* AOwner)
    : TComponent(AOwner)
{
}

void TTimer::SetEnabled(bool Value)
{
    if (FEnabled == Value)
        return;
    FEnabled = Value;
    Update();
}

void TTimer::SetInterval(int Value)
{
    if (FInterval == Value)
        return;
    FInterval = Value;
    Update();
}

void TTimer::SetOnTimer(TNotifyEvent Handler)
{
    FOnTimer = std::move(Handler);
    Update();
}

void TTimer::Update()
{
    FTimer.stop();
    if (FEnabled && FInterval > 0 && FOnTimer)
        FTimer.start(FInterval, Qt::PreciseTimer, &FReceiver);
}

void TTimer::TReceiver::timerEvent(QTimerEvent* Event)
{
    if (Event->timerId() == FOwner.FTimer.timerId())
        FOwner.Fire();
}

void TTimer::Fire()
{
    if (FInTick || !FOnTimer)
        return;
    FInTick = true;
    {
        // The hands a tick turns are painted here, not through an event that would wake the
        // program once more.
        const TPaintBatch Batch;
        // A copy runs, so that a handler may assign OnTimer without destroying itself midway.
        const TNotifyEvent Handler = FOnTimer;
        Handler(this);
    }
    FInTick = false;
}

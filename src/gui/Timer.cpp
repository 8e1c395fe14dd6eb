#include "gui/Timer.h"

TTimer::TTimer(TComponent* AOwner)
    : TComponent(AOwner)
{
    FTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Fire(); });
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
        FTimer.start(FInterval);
}

void TTimer::Fire()
{
    if (FInTick || !FOnTimer)
        return;
    FInTick = true;
    FOnTimer(this);
    FInTick = false;
}

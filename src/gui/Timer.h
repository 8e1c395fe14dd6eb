#pragma once

#include "gui/Classes.h"
#include "gui/Property.h"

#include <QTimer>

/// Fires OnTimer every Interval milliseconds on the GUI thread while Enabled, Interval > 0 and
/// OnTimer is assigned. Disabling cancels the pending tick; enabling starts a fresh countdown;
/// a new Interval restarts the countdown. A tick never starts while a tick is still running.
class TTimer : public TComponent {
    bool GetEnabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    int GetInterval() const { return FInterval; }
    void SetInterval(int Value);
    TNotifyEvent GetOnTimer() const { return FOnTimer; }
    void SetOnTimer(TNotifyEvent Handler);

public:
    explicit TTimer(TComponent* AOwner);

    TAccessor<TTimer, bool, &TTimer::GetEnabled, &TTimer::SetEnabled> Enabled{this};
    TAccessor<TTimer, int, &TTimer::GetInterval, &TTimer::SetInterval> Interval{this};
    TAccessor<TTimer, TNotifyEvent, &TTimer::GetOnTimer, &TTimer::SetOnTimer> OnTimer{this};

private:
    void Update();
    void Fire();

    QTimer FTimer;
    TNotifyEvent FOnTimer;
    int FInterval = 1000;
    bool FEnabled = true;
    bool FInTick = false;
};

#pragma once

#include "gui/Classes.h"
#include "gui/Property.h"

#include <QBasicTimer>
#include <QObject>

/// Fires OnTimer every Interval milliseconds on the GUI thread while Enabled, Interval > 0 and
/// OnTimer is assigned. Disabling cancels the pending tick; enabling starts a fresh countdown;
/// a new Interval restarts the countdown. A tick never starts while a tick is still running,
/// and what a tick changes on screen is painted before the tick returns.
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
    /// Receives the event loop's timer events for the timer.
    class TReceiver : public QObject {
    public:
        explicit TReceiver(TTimer& Owner)
            : FOwner(Owner)
        {
        }

    protected:
        void timerEvent(QTimerEvent* Event) override;

    private:
        TTimer& FOwner;
    };

    void Update();
    void Fire();

    TReceiver FReceiver{*this};
    // A bare registration with the event loop: restarting it costs no signal or property work.
    QBasicTimer FTimer;
    TNotifyEvent FOnTimer;
    int FInterval = 1000;
    bool FEnabled = true;
    bool FInTick = false;
};

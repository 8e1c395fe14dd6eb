#include "gui/Timer.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Runs the event loop until Done() or the time is up; returns Done().
bool RunUntil(const std::function<bool()>& Done, int TimeoutMs = 3000)
{
    QElapsedTimer Clock;
    Clock.start();
    while (!Done() && Clock.elapsed() < TimeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    return Done();
}

void RunFor(int Ms)
{
    RunUntil([] { return false; }, Ms);
}

TEST(Timer, FiresOnlyWhileEnabledWithAnIntervalAndAHandler)
{
    TTimer Timer(nullptr);
    int Ticks = 0;
    Timer.Enabled = false;
    Timer.Interval = 10;
    Timer.OnTimer = [&](TObject*) { ++Ticks; };
    RunFor(60);
    EXPECT_EQ(Ticks, 0) << "a disabled timer ticked";

    Timer.Enabled = true;
    EXPECT_TRUE(RunUntil([&] { return Ticks >= 3; }));

    Timer.Interval = 0;
    const int Stopped = Ticks;
    RunFor(60);
    EXPECT_EQ(Ticks, Stopped) << "a zero interval ticked";
}

TEST(Timer, DisablingCancelsThePendingTick)
{
    TTimer Timer(nullptr);
    int Ticks = 0;
    Timer.Interval = 30;
    Timer.OnTimer = [&](TObject*) { ++Ticks; };
    Timer.Enabled = false;
    RunFor(90);
    EXPECT_EQ(Ticks, 0);
}

TEST(Timer, ATickRestartingItselfNeverReenters)
{
    TTimer Timer(nullptr);
    int Depth = 0, Deepest = 0, Ticks = 0;
    Timer.Interval = 5;
    Timer.OnTimer = [&](TObject*) {
        ++Depth;
        Deepest = std::max(Deepest, Depth);
        ++Ticks;
        Timer.Enabled = false;
        Timer.Interval = 5;
        Timer.Enabled = true;
        // A handler that runs the event loop long enough for several more periods to pass.
        RunFor(20);
        --Depth;
    };
    Timer.Enabled = true;
    EXPECT_TRUE(RunUntil([&] { return Ticks >= 3; }));
    Timer.Enabled = false;
    EXPECT_EQ(Deepest, 1);
}

// What the handler below sees of itself once it has replaced itself. It reads only these, never
// its own captures, so that a handler that had been destroyed would still report truly.
std::weak_ptr<int> GFirstHandlersToken;
bool GFirstHandlerOutlivedItsReplacement = false;
int GFirstHandlerTicks = 0;
int GSecondHandlerTicks = 0;

TEST(Timer, AHandlerMayReplaceItselfWhileItRuns)
{
    TTimer Timer(nullptr);
    auto Token = std::make_shared<int>(0);
    GFirstHandlersToken = Token;
    Timer.Interval = 5;
    Timer.OnTimer = [Token](TObject* Sender) {
        ++GFirstHandlerTicks;
        static_cast<TTimer*>(Sender)->OnTimer = [](TObject*) { ++GSecondHandlerTicks; };
        // The token is held by this closure alone: it is gone if the closure is.
        GFirstHandlerOutlivedItsReplacement = !GFirstHandlersToken.expired();
    };
    Token.reset();
    ASSERT_TRUE(RunUntil([] { return GSecondHandlerTicks >= 2; }));
    Timer.Enabled = false;
    EXPECT_EQ(GFirstHandlerTicks, 1);
    EXPECT_TRUE(GFirstHandlerOutlivedItsReplacement) << "the running handler was destroyed by its own assignment";
    EXPECT_TRUE(GFirstHandlersToken.expired()) << "the replaced handler is released after its tick";
}

} // namespace

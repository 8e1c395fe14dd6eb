#pragma once

#include <QObject>

#include <functional>
#include <vector>

/// Work of start-up that nothing on the screen needs before the first window shows: it runs
/// once the first window has been exposed and painted, from the event loop, in the order it
/// was given. Until then the first window's map and paint do not wait for it.
class TAfterFirstPaint : public QObject {
public:
    /// Watches every event of App for the first exposure of one of its windows.
    explicit TAfterFirstPaint(QObject& App);

    /// Runs Job after the first paint; at once where that is past.
    void Add(std::function<void()> Job);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void RunAll();

    QObject* FApp;
    bool FExposed = false;
    bool FDone = false;
    std::vector<std::function<void()>> FJobs;
};

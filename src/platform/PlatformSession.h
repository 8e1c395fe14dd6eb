#pragma once

#include "platform/AfterFirstPaint.h"
#include "platform/FormAccessibility.h"
#include "platform/LostDisplay.h"
#include "platform/PlatformStart.h"
#include "platform/TextEngine.h"
#include "platform/X11Frame.h"

#include <QSize>
#include <QString>

#include <memory>

class QGuiApplication;

/// Everything the program holds of the desktop for the whole run: Qt's application object on
/// the user's display, and around it the accessibility interfaces, the X11 frame watch and its
/// atoms, the font engine, the watch for a lost display and the work left until the first
/// window has painted (the windows' icon). Made in that order as the program
/// starts and undone in the reverse order when it goes, by its members' own destructors; no
/// other object of the program holds any of it. One exists at a time.
class TPlatformSession {
public:
    struct TIdentity {
        /// The executable's name (WM_CLASS, and the name in messages).
        QString ProgramName;
        /// The desktop entry's name, without ".desktop".
        QString DesktopFileName;
        /// What screen readers call the application.
        QString DisplayName;
        /// The resource folder whose images, one per size, are the windows' icon.
        QString IconFolder;
        /// The outer size the main window will open at, in logical pixels; empty when unknown.
        /// How the window's pixels go to the display is chosen by it.
        QSize OpeningSize;
    };

    /// Starts Qt on the user's display. When no display can be opened, prints one line that
    /// names it and ends the program with status 1. A termination signal before the event loop
    /// runs ends the program at once.
    explicit TPlatformSession(const TIdentity& Identity);
    ~TPlatformSession();
    TPlatformSession(const TPlatformSession&) = delete;
    TPlatformSession& operator=(const TPlatformSession&) = delete;
    TPlatformSession(TPlatformSession&&) = delete;
    TPlatformSession& operator=(TPlatformSession&&) = delete;

    QGuiApplication& App() const { return *FApp; }

private:
    /// The steps of start-up that leave nothing to undo: the environment Qt starts in, the
    /// signals caught, the display awaited.
    struct TPrepared {
        explicit TPrepared(const TIdentity& Identity);
    };

    TPrepared FPrepared;
    PlatformStart::TArguments FArguments;
    // Before the application object: Qt keeps the first interface it makes for it.
    FormAccessibility::TInstallation FAccessibility;
    std::unique_ptr<QGuiApplication> FApp;
    X11Frame::TSession FX11Frame;
    TextEngine::TEngine FTextEngine;
    LostDisplay::TWatch FLostDisplay;
    TAfterFirstPaint FAfterFirstPaint;
};

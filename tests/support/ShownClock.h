#pragma once

#include "app/Unit1.h"
#include "gui/Application.h"

#include <QImage>

#include <memory>

/// The clock's window made as the program makes it, at a client size, shown and painted once,
/// with its timer stopped so that only the test moves the hands.
struct TShownClock {
    std::unique_ptr<TForm1> Form{TApplication::Construct(Form1, nullptr)};

    TShownClock(int ClientWidth, int ClientHeight)
    {
        Form->ClientWidth = ClientWidth;
        Form->ClientHeight = ClientHeight;
        Form->Show();
        Form->Timer1->Enabled = false;
        Paint();
    }

    /// Paints the window now as a repaint does, settling every pending repaint; what it shows.
    QImage Paint() const { return Form->RenderWindow(); }
};

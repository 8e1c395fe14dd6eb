#include "gui/Application.h"
#include "app/Unit1.h"

#include "face/HandAngles.h"
#include "face/Layout.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

/// The clock window as the program builds it (construction, OnCreate, OnResize), never shown,
/// with its client area at the benchmark's size and the hands at 10:09:36.
std::unique_ptr<TForm1> MakeForm(benchmark::State& State)
{
    std::unique_ptr<TForm1> Form(TApplication::Construct(Form1, nullptr));
    Form->ClientWidth = static_cast<int>(State.range(0));
    Form->ClientHeight = static_cast<int>(State.range(1));
    const THandAngles Angles = HandAngles(10, 9, 36);
    Form->Line1->RotationAngle = Angles.Second;
    Form->Line2->RotationAngle = Angles.Minute;
    Form->Line3->RotationAngle = Angles.Hour;
    if (Form->ClientWidth != State.range(0) || Form->ClientHeight != State.range(1))
        State.SkipWithError("the client area did not take the size asked for");
    return Form;
}

void SizeArgs(benchmark::internal::Benchmark* B)
{
    B->ArgNames({"w", "h"})->Args({200, 160})->Args({800, 800});
}

// The layout pass at an unchanged size: every measurement and every sum is made again, and
// every assignment finds its value already in place.
void BM_LayOutFace(benchmark::State& State)
{
    auto Form = MakeForm(State);
    const TNumerals Numerals{Form->Text1, Form->Text2, Form->Text3, Form->Text4,  Form->Text5,  Form->Text6,
                             Form->Text7, Form->Text8, Form->Text9, Form->Text10, Form->Text11, Form->Text12};
    for (auto _ : State)
        LayOutFace(*Form, *Form->Panel1, Numerals, *Form->Line1, *Form->Line2, *Form->Line3, *Form->Circle2);
}
BENCHMARK(BM_LayOutFace)->Apply(SizeArgs);

// A resize by one pixel of width, back and forth: the client area changes, the children are
// realigned, the layout pass moves the face and a repaint is asked for.
void BM_ResizeOnePixel(benchmark::State& State)
{
    auto Form = MakeForm(State);
    const int Width = Form->ClientWidth;
    Form->ClientWidth = Width - 1;
    if (Form->ClientWidth != Width - 1)
        State.SkipWithError("the client area did not take the narrower width");
    bool Narrower = true;
    for (auto _ : State) {
        Narrower = !Narrower;
        Form->ClientWidth = Narrower ? Width - 1 : Width;
    }
}
BENCHMARK(BM_ResizeOnePixel)->Apply(SizeArgs);

// Reading the time and turning the hands; within one second nothing changes, so nothing is
// repainted.
void BM_TimeDisp(benchmark::State& State)
{
    auto Form = MakeForm(State);
    for (auto _ : State)
        Form->TimeDisp();
}
BENCHMARK(BM_TimeDisp)->ArgNames({"w", "h"})->Args({200, 160});

// What every tick runs: the timer stopped, the hands turned, the timer started again.
void BM_TimerTick(benchmark::State& State)
{
    auto Form = MakeForm(State);
    for (auto _ : State)
        Form->Timer1Timer(Form->Timer1);
    Form->Timer1->Enabled = false;
}
BENCHMARK(BM_TimerTick)->ArgNames({"w", "h"})->Args({200, 160});

// The whole face painted into an image of the client area's size, in the format of the
// window's backing store on a 24-bit X screen.
void BM_PaintTo(benchmark::State& State)
{
    auto Form = MakeForm(State);
    QImage Image(Form->ClientWidth, Form->ClientHeight, QImage::Format_RGB32);
    for (auto _ : State) {
        QPainter Painter(&Image);
        Form->PaintTo(Painter);
        Painter.end();
        benchmark::DoNotOptimize(Image.constBits());
    }
    State.counters["pixels"] = static_cast<double>(Image.width()) * Image.height();
}
BENCHMARK(BM_PaintTo)->Apply(SizeArgs);

// A repaint as the window does it after a tick that moved the second hand: the cached dial
// and numerals copied, the hands and hub drawn over them.
void BM_RepaintAfterTick(benchmark::State& State)
{
    auto Form = MakeForm(State);
    Form->RenderWindow();
    float Angle = 0;
    for (auto _ : State) {
        Angle += 6;
        Form->Line1->RotationAngle = Angle;
        QImage Image = Form->RenderWindow();
        benchmark::DoNotOptimize(Image.constBits());
    }
}
BENCHMARK(BM_RepaintAfterTick)->Apply(SizeArgs);

// What a tick that moved the second hand repaints at each size: the box its old and new place
// cover, painted over the store's last frame, in the format of a 24-bit X screen's store.
void BM_TickBox(benchmark::State& State)
{
    auto Form = MakeForm(State);
    QImage Shown = Form->RenderWindow().convertToFormat(QImage::Format_RGB32);
    float Angle = Form->Line1->RotationAngle;
    double Pixels = 0;
    for (auto _ : State) {
        Angle += 6;
        Form->Line1->RotationAngle = Angle;
        Pixels += Form->PendingChange().boundingRect().width() * Form->PendingChange().boundingRect().height();
        Form->RenderPending(Shown);
        benchmark::DoNotOptimize(Shown.constBits());
    }
    State.counters["changed box px"] = benchmark::Counter(Pixels, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TickBox)->ArgNames({"w", "h"})->Args({400, 375})->Args({1600, 1575})->Args({3000, 2975});

} // namespace

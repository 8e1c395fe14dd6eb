#include "gui/Forms.h"

#include "gui/Text.h"
#include "gui/X11Frame.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QGuiApplication>
#include <QCloseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QShowEvent>
#include <QSocketNotifier>
#include <QPalette>
#include <QScreen>
#include <QBackingStore>
#include <QExposeEvent>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// How long to wait for the window manager to tell the frame it will draw around the window.
constexpr int FrameRequestTimeoutMs = 100;
// X11 cannot make a window larger than this or smaller than one pixel, nor place it outside
// 16-bit coordinates.
constexpr int MaxWindowSide = 32767;
constexpr int MinWindowCoordinate = -32768;
constexpr int MaxWindowCoordinate = 32767;

// The window manager speaks in device pixels; the form's bounds are logical ones.
QMargins ToLogical(const QMargins& Native, qreal Ratio)
{
    return QMargins(qRound(Native.left() / Ratio), qRound(Native.top() / Ratio), qRound(Native.right() / Ratio),
                    qRound(Native.bottom() / Ratio));
}

} // namespace

/// The one native window of a form: forwards the window system's events to it and paints it
/// through a raster backing store. A repaint is one posted event, handled as soon as the event
/// loop is free, so it costs no wake-up of its own.
class TFormWindow : public QWindow {
public:
    explicit TFormWindow(TForm& Form)
        : FForm(Form)
        , FStore(this)
    {
        setSurfaceType(QSurface::RasterSurface);
    }
    TForm& Form() const { return FForm; }

    /// Schedules a repaint of Area, in window coordinates.
    void Update(const QRect& Area)
    {
        FDirty |= Area;
        if (FUpdatePosted || !isExposed())
            return;
        FUpdatePosted = true;
        QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
    }

protected:
    bool event(QEvent* Event) override
    {
        switch (Event->type()) {
        case QEvent::UpdateRequest:
            FUpdatePosted = false;
            Repaint();
            return true;
        case QEvent::Close:
            if (!FForm.CloseRequested()) {
                Event->ignore();
                return true;
            }
            Event->accept();
            break;
        default:
            break;
        }
        return QWindow::event(Event);
    }
    void exposeEvent(QExposeEvent*) override
    {
        if (!isExposed())
            return;
        FDirty = QRect(QPoint(0, 0), size());
        Repaint();
    }
    void resizeEvent(QResizeEvent* Event) override
    {
        FStore.resize(Event->size());
        FForm.ClientResized(Event->size());
    }
    void showEvent(QShowEvent* Event) override
    {
        if (!Event->spontaneous())
            FForm.Shown();
    }

private:
    void Repaint()
    {
        const QRect Area = FDirty & QRect(QPoint(0, 0), size());
        FDirty = QRect();
        if (Area.isEmpty() || !isExposed())
            return;
        if (FStore.size() != size())
            FStore.resize(size());
        FStore.beginPaint(Area);
        {
            QPainter Painter(FStore.paintDevice());
            Painter.setClipRect(Area);
            FForm.PaintWindow(Painter);
        }
        FStore.endPaint();
        FStore.flush(Area);
    }

    TForm& FForm;
    QBackingStore FStore;
    QRect FDirty;
    bool FUpdatePosted = false;
};

/// What assistive technology learns of a form's window: a window named by the form's caption
/// and described by the form's description.
class TFormAccessible : public QAccessibleObject {
public:
    explicit TFormAccessible(TFormWindow* Window)
        : QAccessibleObject(Window)
        , FWindow(Window)
    {
    }
    QWindow* window() const override { return FWindow; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(qApp); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessible::Role role() const override { return QAccessible::Window; }
    QAccessible::State state() const override
    {
        QAccessible::State State;
        State.invisible = !FWindow->isVisible();
        State.active = FWindow->isActive();
        State.focusable = true;
        State.focused = FWindow->isActive();
        return State;
    }
    QRect rect() const override { return FWindow->geometry(); }
    QString text(QAccessible::Text Kind) const override
    {
        switch (Kind) {
        case QAccessible::Name: return FWindow->title();
        case QAccessible::Description: return FWindow->Form().AccessibleDescription;
        default: return {};
        }
    }

private:
    TFormWindow* FWindow;
};

QAccessibleInterface* FormAccessible(const QString&, QObject* Object)
{
    if (auto* Window = dynamic_cast<TFormWindow*>(Object))
        return new TFormAccessible(Window);
    return nullptr;
}

float TCanvas::TextWidth(const QString& Text) const
{
    return TextEngine::TextWidth(Text, Font.Size);
}

TForm::TForm(TComponent* AOwner)
    : TFmxObject(AOwner)
    , FWindow(std::make_unique<TFormWindow>(*this))
{
    static const bool AccessibleInstalled = (QAccessible::installFactory(FormAccessible), true);
    Q_UNUSED(AccessibleInstalled);
    // The native window exists from the start so that the window manager can be asked for
    // its frame before the window is first shown.
    const WId Id = FWindowId = FWindow->winId();
    if (auto Margins = X11Frame::Request(Id, FrameRequestTimeoutMs))
        FMargins = ToLogical(*Margins, FWindow->devicePixelRatio());
    else
        FMargins = FWindow->frameMargins();
    FClient = FWindow->size();
    FOuter = QRect(QPoint(0, 0), FClient).marginsAdded(FMargins);
    X11Frame::Watch(Id, [this] { FrameExtentsChanged(); });
}

TForm::~TForm()
{
    X11Frame::Watch(FWindowId, {});
    // The controls go first: they may still ask the window for a repaint as they leave it.
    DestroyComponents();
}

QWindow* TForm::Window() const
{
    return FWindow.get();
}

QString TForm::GetCaption() const
{
    return FWindow->title();
}

void TForm::SetCaption(QString Value)
{
    FWindow->setTitle(Value);
}

QString TForm::GetAccessibleDescription() const
{
    return FDescription;
}

void TForm::SetAccessibleDescription(QString Value)
{
    if (Value == FDescription)
        return;
    FDescription = std::move(Value);
    QAccessibleEvent Event(FWindow.get(), QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&Event);
}

QRect TForm::Outer() const
{
    if (!FWindow->isVisible())
        return FOuter;
    // A shown window's frame is read from the window system, so it is the true one even after
    // the user moved or resized it.
    if (auto Client = X11Frame::ClientOnRoot(FWindow->winId())) {
        const qreal Ratio = FWindow->devicePixelRatio();
        const QRect Logical(qRound(Client->x() / Ratio), qRound(Client->y() / Ratio), qRound(Client->width() / Ratio),
                            qRound(Client->height() / Ratio));
        const auto Native = X11Frame::Read(FWindow->winId());
        return Logical.marginsAdded(Native ? ToLogical(*Native, Ratio) : FMargins);
    }
    return FWindow->frameGeometry();
}

void TForm::SetLeft(int Value)
{
    const QRect R = Outer();
    ApplyOuter(Value, R.y(), R.width(), R.height());
}

void TForm::SetTop(int Value)
{
    const QRect R = Outer();
    ApplyOuter(R.x(), Value, R.width(), R.height());
}

void TForm::SetWidth(int Value)
{
    const QRect R = Outer();
    ApplyOuter(R.x(), R.y(), Value, R.height());
}

void TForm::SetHeight(int Value)
{
    const QRect R = Outer();
    ApplyOuter(R.x(), R.y(), R.width(), Value);
}

void TForm::SetClientWidth(int Value)
{
    SetWidth(Value + FMargins.left() + FMargins.right());
}

void TForm::SetClientHeight(int Value)
{
    SetHeight(Value + FMargins.top() + FMargins.bottom());
}

void TForm::ApplyOuter(qint64 X, qint64 Y, qint64 W, qint64 H)
{
    // Bounds come from anywhere a 32-bit integer can; the window system takes less. The client
    // keeps to what X11 can place and size, and the outer frame follows from it.
    const qint64 CX = std::clamp<qint64>(X + FMargins.left(), MinWindowCoordinate, MaxWindowCoordinate);
    const qint64 CY = std::clamp<qint64>(Y + FMargins.top(), MinWindowCoordinate, MaxWindowCoordinate);
    // Nor is a window larger than every screen together of any use: it would only cost memory.
    const QSize Desktop = FWindow->screen() ? FWindow->screen()->virtualSize() : QSize(MaxWindowSide, MaxWindowSide);
    const qint64 CW = std::clamp<qint64>(W - FMargins.left() - FMargins.right(), 1, std::clamp(Desktop.width(), 1, MaxWindowSide));
    const qint64 CH = std::clamp<qint64>(H - FMargins.top() - FMargins.bottom(), 1, std::clamp(Desktop.height(), 1, MaxWindowSide));
    const QRect Client(static_cast<int>(CX), static_cast<int>(CY), static_cast<int>(CW), static_cast<int>(CH));

    const QRect Before = Outer();
    FOuter = Client.marginsAdded(FMargins);
    if (FOuter == Before)
        return;
    const bool Resized = Client.size() != FClient;
    FClient = Client.size();
    FWindow->setGeometry(Client);
    if (Resized)
        DoResize();
}

void TForm::ClientResized(QSize Client)
{
    if (Client == FClient)
        return;
    FClient = Client;
    DoResize();
}

void TForm::FrameExtentsChanged()
{
    const auto Margins = X11Frame::Read(FWindow->winId());
    if (!Margins)
        return;
    const QMargins Logical = ToLogical(*Margins, FWindow->devicePixelRatio());
    const bool Changed = Logical != FMargins;
    FMargins = Logical;
    if (!FWindow->isVisible())
        return;
    if (FPlacementPending && Changed) {
        // The frame turned out other than expected: put the frame, not the client, where the
        // bounds said, as the bounds are the outer frame's.
        const QRect Intended = FOuter;
        ApplyOuter(Intended.x(), Intended.y(), Intended.width(), Intended.height());
    }
    FPlacementPending = false;
}

void TForm::DoResize()
{
    RealignChildren();
    if (OnResize)
        OnResize(this);
    Invalidate();
}

void TForm::AfterConstruction()
{
    if (OnCreate)
        OnCreate(this);
    DoResize();
}

void TForm::Show()
{
    FWindow->setGeometry(FOuter.marginsRemoved(FMargins));
    FWindow->show();
}

bool TForm::Visible() const
{
    return FWindow->isVisible();
}

void TForm::Close()
{
    FWindow->close();
}

void TForm::Shown()
{
    if (FShowRaised)
        return;
    FShowRaised = true;
    if (OnShow)
        OnShow(this);
}

bool TForm::CloseRequested()
{
    TCloseAction Action = TCloseAction::caHide;
    if (OnClose)
        OnClose(this, Action);
    return Action != TCloseAction::caNone;
}

void TForm::Invalidate()
{
    InvalidateArea(QRectF(QPointF(0, 0), FClient));
}

void TForm::InvalidateArea(const QRectF& Area)
{
    const QRect Pixels = Area.toAlignedRect() & QRect(QPoint(0, 0), FClient);
    if (Pixels.isEmpty())
        return;
    ++FRepaintRequests;
    FPending |= Pixels;
    FWindow->Update(Pixels);
}

void TForm::InvalidateBackground()
{
    FBackgroundValid = false;
    Invalidate();
}

void TForm::SetLiveFrom(const TControl* First)
{
    FFirstLive = First;
    InvalidateBackground();
}

void TForm::PaintTree(QPainter& Painter, const TControl& Control, TPass Pass, TPassState& State)
{
    if (&Control == State.FirstLive)
        State.Live = true;
    if (Pass == TPass::Background && State.Live)
        return;
    if (Pass == TPass::Background)
        Control.FInBackground = true;
    if (!Control.Visible)
        return;
    // The live pass has nothing to draw in a control of the background without children.
    if (Pass == TPass::Live && !State.Live && Control.Children().empty())
        return;
    Painter.save();
    Painter.setTransform(Control.LocalToParent(), true);
    if (Pass != TPass::Live || State.Live) {
        Control.Paint(Painter);
        // What the window shows is remembered, so that a change repaints where the control was.
        if (Pass != TPass::All) {
            Control.FPaintedArea = Painter.transform().mapRect(Control.LocalPaintRect()).adjusted(-1, -1, 1, 1);
            Control.FInBackground = Pass == TPass::Background;
        }
    }
    if (Control.ClipChildren)
        Painter.setClipRect(QRectF(0, 0, Control.Width, Control.Height), Qt::IntersectClip);
    for (const TControl* Child : Control.Children())
        PaintTree(Painter, *Child, Pass, State);
    Painter.restore();
}

void TForm::PaintBackground(QPainter& Painter) const
{
    Painter.fillRect(QRectF(0, 0, FClient.width(), FClient.height()), QGuiApplication::palette().color(QPalette::Window));
}

void TForm::PaintPass(QPainter& Painter, TPass Pass) const
{
    Painter.setRenderHint(QPainter::Antialiasing);
    Painter.setRenderHint(QPainter::TextAntialiasing);
    TPassState State{Pass == TPass::All ? nullptr : FFirstLive, false};
    for (const TControl* Child : Children())
        PaintTree(Painter, *Child, Pass, State);
}

void TForm::PaintTo(QPainter& Painter) const
{
    PaintBackground(Painter);
    PaintPass(Painter, TPass::All);
}

QImage TForm::RenderWindow()
{
    const qreal Ratio = FWindow->devicePixelRatio();
    QImage Image((QSizeF(FClient) * Ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    Image.setDevicePixelRatio(Ratio);
    QPainter Painter(&Image);
    PaintWindow(Painter);
    return Image;
}

void TForm::PaintWindow(QPainter& Painter)
{
    FPending = QRect();
    if (OnDescribe)
        AccessibleDescription = OnDescribe();
    if (!FFirstLive) {
        PaintTo(Painter);
        return;
    }
    const qreal Ratio = FWindow->devicePixelRatio();
    const QSize Pixels = (QSizeF(FClient) * Ratio).toSize();
    if (!FBackgroundValid || FBackground.size() != Pixels || FBackground.devicePixelRatio() != Ratio) {
        if (FBackground.size() != Pixels)
            FBackground = QImage(Pixels, QImage::Format_ARGB32_Premultiplied);
        FBackground.setDevicePixelRatio(Ratio);
        QPainter Cache(&FBackground);
        PaintBackground(Cache);
        PaintPass(Cache, TPass::Background);
        FBackgroundValid = true;
    }
    Painter.setCompositionMode(QPainter::CompositionMode_Source);
    Painter.drawImage(QPointF(0, 0), FBackground);
    Painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    PaintPass(Painter, TPass::Live);
}

namespace {

int SignalPipe[2] = {-1, -1};

void OnTerminationSignal(int)
{
    const char Byte = 1;
    [[maybe_unused]] const auto Written = ::write(SignalPipe[1], &Byte, 1);
}

/// Makes SIGTERM, SIGINT and SIGHUP end the event loop as a quit does: the program ends normally,
/// without the close handlers that only the user's closing of the window runs.
void QuitOnTerminationSignals(QGuiApplication& App)
{
    if (::pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* Notifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, &App);
    QObject::connect(Notifier, &QSocketNotifier::activated, &App, [] {
        char Byte;
        while (::read(SignalPipe[0], &Byte, 1) > 0) {
        }
        // exit(), not quit(): quit() would close the windows first, as the user does.
        QCoreApplication::exit(0);
    });
    struct sigaction Action {};
    Action.sa_handler = OnTerminationSignal;
    sigemptyset(&Action.sa_mask);
    Action.sa_flags = SA_RESTART;
    for (int Signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(Signal, &Action, nullptr);
}

} // namespace

// The application object lives for the whole program.
static TApplication ApplicationInstance;
TApplication& Application = ApplicationInstance;

TApplication::TApplication()
    : TComponent(nullptr)
{
}

TApplication::~TApplication() = default;

void TApplication::Initialize()
{
    QGuiApplication::setDesktopFileName(QStringLiteral(TOKEI_DESKTOP_FILE_NAME));
    // Qt gets no command-line arguments: the program takes none, and none may change how it runs.
    static int Argc = 1;
    static char ProgramName[] = "tokei-clock";
    static char* Argv[] = {ProgramName, nullptr};
    // An idle program should wake only for its own timers. Qt's own event dispatcher costs less
    // per wake-up than GLib's, and without shared-memory images a repaint is sent in one request
    // instead of waking the program again with the server's completion event.
    qputenv("QT_NO_GLIB", "1");
    qputenv("QT_XCB_NO_MITSHM", "1");
    FApp = std::make_unique<QGuiApplication>(Argc, Argv);
    QuitOnTerminationSignals(*FApp);
}

void TApplication::Run()
{
    for (const auto& Factory : FFactories) {
        TForm* Form = Factory();
        if (!FMainForm)
            FMainForm = Form;
    }
    FFactories.clear();
    if (FMainForm) {
        FMainForm->Show();
        FApp->exec();
    }
    // Forms go before the Qt application object that their windows need.
    DestroyComponents();
    FMainForm = nullptr;
    FApp.reset();
}

// The floor a Qt program stands on: one raster window and a 500 ms timer, nothing else.
//
//     tokei_bare_window [--redraw] [--shm] [WIDTHxHEIGHT]
//
// It starts as the clock does (no GLib event loop, no shared-memory images), paints a grey dial
// with a black rim on a cached image once, and then only wakes twice a second. With --redraw
// every tick that starts a new second also repaints the rectangle the second hand covered and
// the one it covers now, over the cached dial (copied pixel for pixel at any scale), with one
// flush: the least a clock can do. --shm leaves Qt's shared-memory images on.
#include <QBackingStore>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWindow>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

class BareWindow : public QWindow {
public:
    explicit BareWindow(bool Redraw)
        : FRedraw(Redraw)
        , FStore(this)
    {
        setSurfaceType(QSurface::RasterSurface);
        setTitle(QStringLiteral("bare"));
        FTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Tick(); });
        FTimer.start(500);
    }

protected:
    void exposeEvent(QExposeEvent*) override
    {
        if (isExposed())
            Paint(QRect(QPoint(0, 0), size()));
    }
    void resizeEvent(QResizeEvent*) override
    {
        FStore.resize(size());
        FDial = QImage();
    }

private:
    QRect HandRect(int Second) const
    {
        const QPointF Centre(width() / 2.0, height() / 2.0);
        const double Angle = (Second * 6 - 90) * M_PI / 180;
        const double Length = std::min(width(), height()) * 0.4;
        const QPointF End = Centre + QPointF(std::cos(Angle), std::sin(Angle)) * Length;
        return QRectF(Centre, End).normalized().toAlignedRect().adjusted(-2, -2, 2, 2);
    }

    void Tick()
    {
        if (!FRedraw || !isExposed())
            return;
        const int Second = static_cast<int>(std::time(nullptr) % 60);
        if (Second == FSecond)
            return;
        const QRect Area = HandRect(FSecond) | HandRect(Second);
        FSecond = Second;
        Paint(Area);
    }

    void Paint(const QRect& Area)
    {
        if (FDial.size() != size() * devicePixelRatio()) {
            FDial = QImage(size() * devicePixelRatio(), QImage::Format_ARGB32_Premultiplied);
            FDial.setDevicePixelRatio(devicePixelRatio());
            FDial.fill(QColor(0xEF, 0xEF, 0xEF));
            QPainter Dial(&FDial);
            Dial.setRenderHint(QPainter::Antialiasing);
            Dial.setPen(QPen(Qt::black, 2));
            Dial.setBrush(QColor(0xE0, 0xE0, 0xE0));
            const qreal Side = std::min(width(), height()) - 4;
            Dial.drawEllipse(QRectF((width() - Side) / 2, (height() - Side) / 2, Side, Side));
        }
        const QRegion Region(Area);
        FStore.beginPaint(Region);
        {
            QPainter Painter(FStore.paintDevice());
            Painter.setClipRect(Area);
            Painter.setCompositionMode(QPainter::CompositionMode_Source);
            // As device pixels, with a transform the ratio cancels: a plain copy at any scale.
            const qreal Ratio = devicePixelRatio();
            Painter.setTransform(QTransform::fromScale(1 / Ratio, 1 / Ratio));
            FDial.setDevicePixelRatio(1);
            Painter.drawImage(QPointF(0, 0), FDial);
            FDial.setDevicePixelRatio(Ratio);
            Painter.resetTransform();
            if (FRedraw && FSecond >= 0) {
                Painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
                Painter.setRenderHint(QPainter::Antialiasing);
                Painter.setPen(QPen(Qt::red, 1));
                const QPointF Centre(width() / 2.0, height() / 2.0);
                const double Angle = (FSecond * 6 - 90) * M_PI / 180;
                const double Length = std::min(width(), height()) * 0.4;
                Painter.drawLine(Centre, Centre + QPointF(std::cos(Angle), std::sin(Angle)) * Length);
            }
        }
        FStore.endPaint();
        FStore.flush(Region);
    }

    bool FRedraw;
    QBackingStore FStore;
    QTimer FTimer;
    QImage FDial;
    int FSecond = -1;
};

} // namespace

int main(int argc, char** argv)
{
    bool Redraw = false;
    bool Shm = false;
    int Width = 200, Height = 160;
    for (int I = 1; I < argc; ++I) {
        if (std::strcmp(argv[I], "--redraw") == 0)
            Redraw = true;
        else if (std::strcmp(argv[I], "--shm") == 0)
            Shm = true;
        else
            std::sscanf(argv[I], "%dx%d", &Width, &Height);
    }
    qputenv("QT_NO_GLIB", "1");
    if (!Shm)
        qputenv("QT_XCB_NO_MITSHM", "1");
    int QtArgc = 1;
    QGuiApplication App(QtArgc, argv);
    BareWindow Window(Redraw);
    Window.resize(Width, Height);
    Window.show();
    return App.exec();
}

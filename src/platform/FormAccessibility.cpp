#include "platform/FormAccessibility.h"

#include "platform/AccessibilityBus.h"
#include "platform/FormWindow.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QGuiApplication>

namespace {

QString& ApplicationName()
{
    static QString Name;
    return Name;
}

/// The application as a screen reader lists it. Qt's interface names it after the executable
/// unless a display name is set, and a display name would also be appended to every window
/// title on X11; so only the accessible name changes.
class TApplicationAccessible : public QAccessibleApplication {
public:
    QString text(QAccessible::Text Kind) const override
    {
        if (Kind == QAccessible::Name && !ApplicationName().isEmpty())
            return ApplicationName();
        return QAccessibleApplication::text(Kind);
    }
};

/// A form's window: a frame named as the form names it for assistive technology (its caption
/// unless it says otherwise) and described by the form's description.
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
        case QAccessible::Name: {
            const QString Name = FWindow->Client().WindowAccessibleName();
            return Name.isEmpty() ? FWindow->title() : Name;
        }
        case QAccessible::Description: return FWindow->Client().WindowDescription();
        default: return {};
        }
    }

private:
    TFormWindow* FWindow;
};

/// Qt's bridge comes up while the program starts, often after the window was shown and took
/// the focus, and a screen reader then never hears of the window it is in. So once the bridge
/// is up (after it has finished setting up, hence queued), the focused window is announced.
class TLateBridgeObserver : public QAccessible::ActivationObserver {
public:
    void accessibilityActiveChanged(bool Active) override
    {
        if (Active && qApp)
            QMetaObject::invokeMethod(qApp, &AnnounceFocusWindow, Qt::QueuedConnection);
    }

private:
    static void AnnounceFocusWindow()
    {
        auto* Window = dynamic_cast<TFormWindow*>(QGuiApplication::focusWindow());
        if (!Window || !Window->isActive())
            return;
        if (QAccessibleInterface* Frame = QAccessible::queryAccessibleInterface(Window))
            AccessibilityBus::SendWindowActivated(Frame, Frame->text(QAccessible::Name));
    }
};

TLateBridgeObserver* LateBridgeObserver = nullptr;

QAccessibleInterface* Factory(const QString&, QObject* Object)
{
    if (auto* Window = dynamic_cast<TFormWindow*>(Object))
        return new TFormAccessible(Window);
    if (Object && Object == qApp)
        return new TApplicationAccessible;
    return nullptr;
}

} // namespace

namespace FormAccessibility {

void Install()
{
    QAccessible::installFactory(Factory);
    // Qt's list of observers outlives the application object; Uninstall takes ours off it.
    LateBridgeObserver = new TLateBridgeObserver;
    QAccessible::installActivationObserver(LateBridgeObserver);
}

void Uninstall()
{
    if (!LateBridgeObserver)
        return;
    QAccessible::removeActivationObserver(LateBridgeObserver);
    delete LateBridgeObserver;
    LateBridgeObserver = nullptr;
    QAccessible::removeFactory(Factory);
}

void SetApplicationName(const QString& Name)
{
    ApplicationName() = Name;
}

void TextChanged(TFormWindow* Window, TWindowText Text)
{
    // A window that is not on screen has not been announced, so nobody follows its texts yet.
    if (!QAccessible::isActive() || !Window->isVisible())
        return;
    struct TKind {
        QAccessible::Text Text;
        AccessibilityBus::TTextProperty Property;
        QAccessible::Event QtEvent;
    };
    const TKind Kind = Text == TWindowText::Name
        ? TKind{QAccessible::Name, AccessibilityBus::TTextProperty::Name, QAccessible::NameChanged}
        : TKind{QAccessible::Description, AccessibilityBus::TTextProperty::Description, QAccessible::DescriptionChanged};
    QAccessibleInterface* Frame = QAccessible::queryAccessibleInterface(Window);
    if (Frame && AccessibilityBus::SendTextChanged(Frame, Kind.Property, Frame->text(Kind.Text)))
        return;
    // No bus of the bridge's own found: Qt's event at least says that something changed.
    QAccessibleEvent Event(Window, Kind.QtEvent);
    QAccessible::updateAccessibility(&Event);
}

} // namespace FormAccessibility

#pragma once

#include <QString>

#include <functional>
#include <vector>

/// The root of every object the program's window is made of.
class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

/// A named object with an owner. The owner destroys what it owns, last created first,
/// and finds it again by name.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;

    QString Name;

    TComponent* Owner() const { return FOwner; }
    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent* Components(int Index) const { return FComponents.at(static_cast<size_t>(Index)); }

    /// The owned component whose name matches, ignoring case; nullptr when there is none.
    TComponent* FindComponent(const QString& AName) const;

    /// Destroys every owned component, last created first.
    void DestroyComponents();

private:
    TComponent* FOwner;
    std::vector<TComponent*> FComponents;
};

#pragma once

#include <utility>

/// What a property change asks of the control that holds it.
enum class TChange {
    Paint,    ///< only the look changed: repaint
    Geometry, ///< position or size changed: realign children, repaint
};

/// Receives the changes of the properties it holds.
class TChangeSink {
public:
    virtual void PropertyChanged(TChange Change) = 0;

protected:
    ~TChangeSink() = default;
};

/// A stored value that tells its holder when an assignment changes it. Assigning the value it
/// already has does nothing, so an unchanged property never schedules a repaint.
template <class T>
class TProperty {
public:
    TProperty(TChangeSink* Sink, TChange Change, T Initial)
        : FValue(Initial)
        , FSink(Sink)
        , FChange(Change)
    {
    }
    TProperty(const TProperty&) = delete;

    TProperty& operator=(const T& Value)
    {
        if (FValue == Value)
            return *this;
        FValue = Value;
        FSink->PropertyChanged(FChange);
        return *this;
    }
    TProperty& operator=(const TProperty& Other) { return *this = Other.FValue; }

    operator const T&() const { return FValue; }
    const T& Value() const { return FValue; }

private:
    T FValue;
    TChangeSink* FSink;
    TChange FChange;
};

/// A pair of coordinates, such as a control's position or its relative rotation centre.
class TPosition {
public:
    TPosition(TChangeSink* Sink, TChange Change, float AX, float AY)
        : X(Sink, Change, AX)
        , Y(Sink, Change, AY)
    {
    }
    TProperty<float> X;
    TProperty<float> Y;
};

/// A property whose reads and writes go through its owner's getter and setter, for values that
/// have effects beyond being stored (a timer's state, a window's bounds).
template <class TOwner, class T, T (TOwner::*Get)() const, void (TOwner::*Set)(T)>
class TAccessor {
public:
    explicit TAccessor(TOwner* Owner)
        : FOwner(Owner)
    {
    }
    TAccessor(const TAccessor&) = delete;

    TAccessor& operator=(T Value)
    {
        (FOwner->*Set)(std::move(Value));
        return *this;
    }
    TAccessor& operator=(const TAccessor& Other) { return *this = T(Other); }

    operator T() const { return (FOwner->*Get)(); }
    T Value() const { return (FOwner->*Get)(); }

private:
    TOwner* FOwner;
};

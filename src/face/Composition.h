#pragma once

#include <array>
#include <string_view>

class TComponent;
class TForm;

/// One component of the clock window as designed: what it is, where it hangs, where it first
/// sits and the properties that never change afterwards.
struct TDesignedComponent {
    std::string_view Name;
    TComponent* (*Create)(TComponent* Owner); ///< makes an instance of the component's class
    std::string_view Parent;
    float X, Y, Width, Height;
    void (*SetFixed)(TComponent&);
};

/// The nineteen components in creation order; within Panel1 also the paint order.
extern const std::array<TDesignedComponent, 19> ClockComposition;

inline constexpr std::string_view ClockCaption = "時計";
inline constexpr int DesignedClientWidth = 200;
inline constexpr int DesignedClientHeight = 160;
inline constexpr int DesignedLeft = 0;
inline constexpr int DesignedTop = 0;

/// Gives Form its caption and designed bounds and creates the composition's components on it,
/// owned by Form. Handlers are not bound here: that is the window class's part.
void BuildComposition(TForm& Form);

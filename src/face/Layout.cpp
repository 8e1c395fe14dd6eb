/*
 * Fits the clock face to the form's client area: a centred square panel, twelve numerals on a
 * circle, three hands from the centre and a hub over them. Every size derives from the square's
 * side and the measured width of "12", so a call depends on no earlier layout.
 */
#include "face/Layout.h"

#include "gui/Forms.h"
#include "rtl/IntToStr.h"

#include <cmath>
#include <numbers>

float CanvasTextWidth(const TCanvas& Canvas, const QString& Text)
{
    return Canvas.TextWidth(Text);
}

namespace {

constexpr float MinFaceSide = 24;
// The numerals' boxes keep this far inside the face's edge.
constexpr float NumeralInset = 2;

// Length runs from the centre outwards. Height is left as designed and only centres the stroke: at
// centre 80, a hand 8 high gets Y = 76.
void PlaceHand(TLine& Hand, float FaceCentre, float Length)
{
    Hand.Position.X = FaceCentre;
    Hand.Position.Y = static_cast<float>(FaceCentre - Hand.Height / 2.0);
    Hand.Width = Length;
}

} // namespace

void LayOutFace(TForm& Form, TPanel& Panel1, const TNumerals& Numerals, TLine& Line1, TLine& Line2, TLine& Line3,
                TCircle& Circle2, TTextWidthFn TextWidth)
{
    const int ClientWidth = Form.ClientWidth;
    const int ClientHeight = Form.ClientHeight;

    float FaceSide = static_cast<float>(ClientWidth);
    if (FaceSide > static_cast<float>(ClientHeight))
        FaceSide = static_cast<float>(ClientHeight);
    // In a client area narrower than this the panel overhangs both sides equally: width 10 gives X
    // = (10 - 24) / 2 = -7.
    if (FaceSide < MinFaceSide)
        FaceSide = MinFaceSide;

    Panel1.Width = FaceSide;
    Panel1.Height = FaceSide;
    Panel1.Position.X = static_cast<float>((ClientWidth - static_cast<double>(FaceSide)) / 2);
    Panel1.Position.Y = static_cast<float>((ClientHeight - static_cast<double>(FaceSide)) / 2);

    const auto NumeralSize = static_cast<float>(FaceSide / 8.0);
    // Must precede the measurement, which uses the canvas's current font.
    Form.Canvas.Font.Size = NumeralSize;
    const float NumeralBox = TextWidth(Form.Canvas, QStringLiteral("12"));

    // The top-left corner that centres a numeral's box on the face. With side 160 and a box of 24
    // it is 68, and the radius is 66.
    const auto NumeralOffset = static_cast<float>(FaceSide / 2.0 - NumeralBox / 2.0);
    const auto NumeralRadius = static_cast<float>(NumeralOffset - static_cast<double>(NumeralInset));

    for (int N = 1; N <= 12; ++N) {
        TText* Numeral = Numerals[static_cast<size_t>(N - 1)];
        if (!Numeral)
            continue;
        Numeral->Text = IntToStr(N);
        Numeral->Font.Size = NumeralSize;
        Numeral->Width = NumeralBox;
        Numeral->Height = NumeralBox;
        // Numeral 3 lies at angle 0, and angles grow clockwise on screen.
        const double A = (N - 3) * 2 * std::numbers::pi / 12;
        // With those numbers, numeral 3 gets X = 66 + 68 = 134 and its box ends at 158, two short
        // of the edge.
        Numeral->Position.X = static_cast<float>(std::cos(A) * NumeralRadius + NumeralOffset);
        Numeral->Position.Y = static_cast<float>(std::sin(A) * NumeralRadius + NumeralOffset);
    }

    const auto FaceCentre = static_cast<float>(FaceSide / 2.0);
    PlaceHand(Line1, FaceCentre, NumeralRadius);
    PlaceHand(Line2, FaceCentre, static_cast<float>(NumeralRadius * 0.8));
    PlaceHand(Line3, FaceCentre, static_cast<float>(NumeralRadius * 0.6));

    auto HubSize = static_cast<float>(NumeralRadius * 0.2);
    // Keeps the hub wider than the hour hand on small faces: a radius of 30 gives 6, below a
    // thickness of 8, so the hub becomes 11. The negated test also catches a size that is not a
    // number.
    if (!(HubSize >= Line3.Stroke.Thickness))
        HubSize = static_cast<float>(Line3.Stroke.Thickness + 3.0);
    Circle2.Position.X = static_cast<float>(FaceCentre - HubSize / 2.0);
    Circle2.Position.Y = static_cast<float>(FaceCentre - HubSize / 2.0);
    Circle2.Width = HubSize;
    Circle2.Height = HubSize;
}

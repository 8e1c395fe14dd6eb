#pragma once

#include <QString>

#include <array>

class TCanvas;
class TCircle;
class TForm;
class TLine;
class TPanel;
class TText;

/// The numerals Text1 to Text12, in that order.
using TNumerals = std::array<TText*, 12>;

/// Measures Text on Canvas at the canvas's font size. The layout takes it as a parameter so that
/// its arithmetic can be checked with a width fixed by a test.
using TTextWidthFn = float (*)(const TCanvas& Canvas, const QString& Text);

/// The canvas's own measurement.
float CanvasTextWidth(const TCanvas& Canvas, const QString& Text);

/// Fits the face to Form's client area: Panel1 becomes the largest centred square (never below
/// 24 a side, overhanging a smaller client equally), the numerals Text1 to Text12 are sized to an
/// eighth of it and set on their circle, the hands' pivots go to the
/// face's centre with lengths in the ratio 1 : 0.8 : 0.6, and the hub is sized to a fifth of the
/// numerals' radius but never below the hour hand's thickness plus 3. Every working value is
/// single precision, and the assignments happen in this order. The hands' angles are untouched.
void LayOutFace(TForm& Form, TPanel& Panel1, const TNumerals& Numerals, TLine& Line1, TLine& Line2, TLine& Line3,
                TCircle& Circle2, TTextWidthFn TextWidth = CanvasTextWidth);

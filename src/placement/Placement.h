#pragma once

#include <QString>

class TForm;

/// The placement file: the running executable's path with the extension ".ini". Empty when the
/// executable cannot be found, and then nothing is read or written.
QString PlacementPath();

/// Applies the stored outer bounds to Form one by one, left, top, width, height, each at once
/// (a size change lays the face out before the next is read); a missing or unreadable value
/// gives its default (0, 0, 200, 160). The file is then written back as it was read.
void RestorePlacement(TForm& Form);

/// Stores Form's present outer bounds in the placement file, keeping whatever else it holds.
void SavePlacement(TForm& Form);

#pragma once

#include <QString>

/// Value in decimal, with '-' when negative.
QString IntToStr(int Value);

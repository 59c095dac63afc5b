// Number texts in the forms the application writes: the culture's default form and
// the fixed formats "F0", "F1", "F2" and "00". The culture is the invariant English
// one (a point as decimal separator).
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::string FormatDefault(float value);  // shortest text that reads back as the same float
// The general number form of a float in screen and debug texts: at most 7 significant
// digits, no trailing zeros (60.000004f reads "60", 1e10f "1E+10").
std::string FormatGeneral(float value);
std::string FormatDefault(double value);  // the same for doubles
std::string FormatDefault(int value);
std::string FormatFixed(double value, int decimals);  // "F0".."F2": halves away from zero
std::string FormatTwoDigits(
    double value);  // "00": whole number, halves away from zero, >= 2 digits

// Reads a whole text as a finite number in the invariant culture: an optional '-', digits
// with an optional point and exponent, nothing else (no '+', no spaces, no hexadecimal, no
// "inf"/"nan"). False, *out untouched, when the text is anything else or out of range.
// The same whatever C locale the process runs in; the one number parser of the command
// lines, the input scripts and the overrides.
bool ParseNumber(std::string_view text, double* out);
bool ParseNumber(std::string_view text, float* out);

// Reads a whole text as a whole number: an optional '-' and decimal digits, nothing else.
// False, *out untouched, when the text is anything else or out of range.
bool ParseWholeNumber(std::string_view text, long* out);
bool ParseWholeNumber(std::string_view text, int* out);

// The text without its trailing white space, the UTF-8 non-breaking space included.
std::string TrimEnd(std::string text);

}  // namespace platform

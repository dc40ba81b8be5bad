#pragma once

#include <QString>

class Pair;

// The relative references of the cloud spreadsheets' R1C1 notation, as their
// cell feeds give formulas: R[n]C[m], R[n]C and RC[m] (n and m signed whole
// numbers), counted from the cell that holds the formula.
namespace RelativeReferences {

// Rewrites every relative reference of `formula` into the A1 form of the
// cell it names from `cell`, in one pass from left to right. Text between
// double quotes stays as it is, and so does a reference that would leave the
// sheet (a row above the first, a column outside A to IU), one glued to a
// name or a number before it, or one followed by a digit (the mixed forms
// R[n]C5 and R5C[m] are not relative).
QString toA1(const QString& formula, const Pair& cell);

} // namespace RelativeReferences

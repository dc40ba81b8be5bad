#pragma once

#include "spreadsheet/FormulaEvaluator.h"

// The formula engine as cells use it. Before a formula is computed, the stale
// formulas it reads are computed first, deepest first, with an explicit stack:
// a long chain of formulas never recurses, and every cell on a reference cycle
// (a cell reading itself included) shows "INVALID".
class FormulaCellEvaluator : public FormulaEvaluator
{
public:
    QString processFormula(const QString& formula, Cell& cell, Spreadsheet* sheet) override;
    void computeCellFormula(Cell& cell, Spreadsheet* sheet) override;
};

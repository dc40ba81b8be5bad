#pragma once

#include <QString>

class Cell;

// Computes formulas for cells. The formula engine registers one with
// Cell::setFormulaEvaluator(); a cell asks it when its display value is stale.
class FormulaEvaluator
{
public:
    virtual ~FormulaEvaluator() = default;

    // The raw result of `formula` (the cell's value without its leading "="),
    // held by `cell`, against the editing context's current sheet: a number,
    // a text between quotation marks, "INVALID" or "FORMULA". Called on any
    // thread that reads a display value, without any lock held.
    virtual QString processFormula(const QString& formula, Cell& cell) = 0;
    // Computes the formula the cell holds now and gives the cell its result
    // (Cell::setFormulaResult).
    virtual void computeCellFormula(Cell& cell);
};

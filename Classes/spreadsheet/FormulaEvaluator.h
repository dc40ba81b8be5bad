#pragma once

#include <QString>

class Cell;
class Spreadsheet;

// Computes formulas for cells. The formula engine registers one with
// Cell::setFormulaEvaluator(); a cell asks it when its display value is stale.
class FormulaEvaluator
{
public:
    virtual ~FormulaEvaluator() = default;

    // The raw result of `formula` (the cell's value without its leading "="),
    // held by `cell`, against `sheet`, the cell's own (none for a cell of no
    // sheet, whose references read empty): a number,
    // a text between quotation marks, "INVALID" or "FORMULA". Called on any
    // thread that reads a display value, without any lock held.
    virtual QString processFormula(const QString& formula, Cell& cell, Spreadsheet* sheet) = 0;
    // Computes the formula the cell holds now and gives the cell its result
    // (Cell::setFormulaResult).
    virtual void computeCellFormula(Cell& cell, Spreadsheet* sheet);
};

/*
 * Drops the value's first character, computes the rest and stores the result on the cell.
 */
#include "FormulaEvaluator.h"

#include "spreadsheet/Cell.h"

void FormulaEvaluator::computeCellFormula(Cell& cell, Spreadsheet* sheet)
{
    cell.setFormulaResult(processFormula(cell.value().mid(1), cell, sheet));
}

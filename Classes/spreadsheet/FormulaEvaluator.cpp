#include "FormulaEvaluator.h"

#include "spreadsheet/Cell.h"

void FormulaEvaluator::computeCellFormula(Cell& cell)
{
    cell.setFormulaResult(processFormula(cell.value().mid(1), cell));
}

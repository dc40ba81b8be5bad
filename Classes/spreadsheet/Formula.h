#pragma once

#include <memory>

#include <QHash>
#include <QString>
#include <QStringList>

class FormulaEvaluator;

// The formula engine, class operations only: the function catalogue of the
// formula wizard, number reading, and the joining of a tapped cell's reference to the
// formula being typed.
class Formula
{
public:
    Formula() = delete;

    // Function name -> two-line help text ("Usage: ...\nDescription: ...").
    static const QHash<QString, QString>& formulas();
    // The catalogue's names in the fixed order the formula wizard lists them.
    static const QStringList& formulaNames();

    // A piece of arithmetic with word operators ("and", "or", "xor", "not",
    // "true", "false", "=", decimal commas): its value as text, or "INVALID".
    static QString evaluateExpression(const QString& expression);
    // A number written with "."; 0 for empty or unreadable text.
    static double parseNumber(const QString& text);
    // Whether the text ("true" and "false" read as 1 and 0) is a number other than 0.
    static bool parseBoolean(const QString& text);
    // The formula being typed with the reference of a tapped cell joined on.
    static QString appendReference(const QString& reference, const QString& formula);

    // The engine cells compute their formulas with.
    static std::shared_ptr<FormulaEvaluator> cellEvaluator();
    // The decimal separator of the user's region ("." or ","), as it is now:
    // numbers typed into formulas may use it.
    static QChar decimalSeparator();
};

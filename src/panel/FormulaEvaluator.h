#ifndef VELQUIN_FORMULAEVALUATOR_H
#define VELQUIN_FORMULAEVALUATOR_H

#include "common.h"

#include <cstddef>
#include <memory>
#include <vector>

// What one evaluation of a formula may cost. Formulas run on the GUI thread
// for every value of every packet, so a formula beyond one of these bounds
// is a formula that failed (its value is not a number):
// - its text is longer than MaxFormulaLength characters;
// - its vectors hold more than MaxFormulaVectorElements elements together;
// - it declares a string variable (a string can double at every step);
// - at run time, one of its loops goes round more often than allowed. The
//   loops of a formula share MaxFormulaLoopSteps: with n loops each may go
//   round the n-th root of it, divided first by the vector elements, so that
//   nested loops and loops over vectors stay within the same cost.
const std::size_t MaxFormulaLength = 1024;
const double MaxFormulaVectorElements = 10000;
const double MaxFormulaLoopSteps = 10000;

// Value of `formula` in the variable x, with the constants pi, epsilon and
// inf, in IEEE double arithmetic on the numbers as written (x/0 is an
// infinity of x's sign, 0/0 and inf*0 are not numbers), rounded to single
// precision. A formula that does not compile as written, goes beyond a bound
// above, or reaches a vector element outside its vector (or a part of a text
// outside the text) gives a value that is not a number. Compiles anew on
// every call.
float EvaluateFormulaOnce(const wxString& formula, double x);

// Compiled formulas kept between packets, one slot per field position. A slot
// is compiled again whenever the formula text at its position changes, so a
// result always equals that of a fresh compile; Clear() drops everything when
// the field list is rebuilt.
class FormulaCache
{
public:
    FormulaCache();
    ~FormulaCache();
    FormulaCache(const FormulaCache&) = delete;
    FormulaCache& operator=(const FormulaCache&) = delete;

    float Evaluate(std::size_t slot, const wxString& formula, double x);
    void Clear();
    // How many compiled formulas the cache holds.
    std::size_t CompiledCount() const;

private:
    struct Compiled;
    std::vector<std::unique_ptr<Compiled>> m_slots;
};

#endif

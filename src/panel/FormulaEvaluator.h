#ifndef VELQUIN_FORMULAEVALUATOR_H
#define VELQUIN_FORMULAEVALUATOR_H

#include "common.h"

#include <cstddef>
#include <memory>
#include <vector>

// Value of `formula` in the variable x, with the constants pi, epsilon and
// inf, rounded to single precision. A formula that does not compile gives a
// value that is not a number. Compiles anew on every call.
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

// The expression library is a very large header: it is included here and
// nowhere else so that only this file pays for compiling it.
#include "FormulaEvaluator.h"

#include <exprtk.hpp>

#include <limits>
#include <string>

namespace
{
// The symbol table refers to `x` by address, so the owner must not move.
struct FormulaProgram
{
    explicit FormulaProgram(const wxString& formulaText)
    {
        symbols.add_variable("x", x);
        symbols.add_constants();
        // This release of the library defines epsilon as 1e-10; formulas are
        // written against the spacing of doubles at 1, 2^-52.
        symbols.remove_variable("epsilon");
        symbols.add_constant("epsilon", std::numeric_limits<double>::epsilon());
        expression.register_symbol_table(symbols);
        exprtk::parser<double> parser;
        const wxScopedCharBuffer utf8 = formulaText.utf8_str();
        // A failed compile leaves the empty expression, whose value is NaN:
        // that is the documented result of a bad formula.
        parser.compile(std::string(utf8.data(), utf8.length()), expression);
    }

    float Value(double at)
    {
        x = at;
        return float(expression.value());
    }

    double x = 0.0;
    exprtk::symbol_table<double> symbols;
    exprtk::expression<double> expression;
};
}

struct FormulaCache::Compiled
{
    explicit Compiled(const wxString& text)
        : formula(text), program(text)
    {
    }

    wxString formula;
    FormulaProgram program;
};

float EvaluateFormulaOnce(const wxString& formula, double x)
{
    FormulaProgram program(formula);
    return program.Value(x);
}

FormulaCache::FormulaCache() = default;
FormulaCache::~FormulaCache() = default;

float FormulaCache::Evaluate(std::size_t slot, const wxString& formula, double x)
{
    if (slot >= m_slots.size())
        m_slots.resize(slot + 1);
    std::unique_ptr<Compiled>& compiled = m_slots[slot];
    if (!compiled || compiled->formula != formula)
        compiled.reset(new Compiled(formula));
    return compiled->program.Value(x);
}

void FormulaCache::Clear()
{
    m_slots.clear();
}

std::size_t FormulaCache::CompiledCount() const
{
    std::size_t count = 0;
    for (const std::unique_ptr<Compiled>& compiled : m_slots)
        if (compiled)
            ++count;
    return count;
}

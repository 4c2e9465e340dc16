// The expression library is a very large header: it is included here and
// nowhere else so that only this file pays for compiling it.
#include "FormulaEvaluator.h"

#include <exprtk.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
typedef exprtk::parser<double> FormulaParser;

// A loop that reaches its bound ends there and marks the evaluation failed,
// rather than unwinding the library's evaluation with an exception.
struct LoopBound : exprtk::loop_runtime_check
{
    LoopBound()
    {
        loop_set = e_all_loops;
        max_loop_iterations = 0;
    }

    void handle_runtime_violation(const violation_context&) override
    {
        exceeded = true;
    }

    bool exceeded = false;
};

bool IsWord(const exprtk::lexer::token& token, const char* word)
{
    if (token.type != exprtk::lexer::token::e_symbol || token.value.size() != std::strlen(word))
        return false;
    for (std::size_t i = 0; i < token.value.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(token.value[i])) != word[i])
            return false;
    return true;
}

bool IsLoop(const exprtk::lexer::token& token)
{
    return IsWord(token, "for") || IsWord(token, "while") || IsWord(token, "repeat");
}

// The size of a vector definition is a constant expression of its own.
// Anything in it that is not (a loop, another definition) makes the formula
// fail before the library allocates anything.
bool ConstantSize(const std::string& sizeText, double& size)
{
    exprtk::symbol_table<double> constants;
    constants.add_constants();
    exprtk::expression<double> expression;
    expression.register_symbol_table(constants);
    FormulaParser parser;
    if (!parser.compile(sizeText, expression))
        return false;
    size = expression.value();
    return true;
}

// Reads the formula's words before it is compiled: how many loops it has,
// and whether its vectors stay within their bound. False when they do not,
// or when the text cannot be cut into words (it would not compile either).
bool CountCosts(const std::string& text, std::size_t& loops, double& vectorElements)
{
    loops = 0;
    vectorElements = 0;
    exprtk::lexer::generator words;
    if (!words.process(text))
        return false;
    const std::size_t count = words.size();
    for (std::size_t i = 0; i < count; ++i)
    {
        if (IsLoop(words[i]))
            ++loops;
        if (!IsWord(words[i], "var") || i + 2 >= count ||
            words[i + 2].type != exprtk::lexer::token::e_lsqrbracket)
            continue;
        std::size_t close = i + 3;
        for (int depth = 1; close < count; ++close)
        {
            if (words[close].type == exprtk::lexer::token::e_lsqrbracket)
                ++depth;
            else if (words[close].type == exprtk::lexer::token::e_rsqrbracket && --depth == 0)
                break;
            else if (IsLoop(words[close]) || IsWord(words[close], "var"))
                return false;
        }
        if (close >= count)
            return false;
        const std::size_t from = words[i + 2].position + 1;
        double size = 0;
        if (!ConstantSize(text.substr(from, words[close].position - from), size))
            return false;
        // NaN fails this test too.
        if (!(size >= 0 && size <= MaxFormulaVectorElements - vectorElements))
            return false;
        vectorElements += size;
        i = close;
    }
    return true;
}

bool DeclaresString(FormulaParser& parser)
{
    std::vector<FormulaParser::dependent_entity_collector::symbol_t> symbols;
    parser.dec().symbols(symbols);
    for (const FormulaParser::dependent_entity_collector::symbol_t& symbol : symbols)
        if (symbol.second == FormulaParser::e_st_local_string)
            return true;
    return false;
}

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

        const wxScopedCharBuffer utf8 = formulaText.utf8_str();
        const std::string text(utf8.data(), utf8.length());
        std::size_t loops = 0;
        double vectorElements = 0;
        if (formulaText.length() > MaxFormulaLength || !CountCosts(text, loops, vectorElements))
            return;
        if (loops > 0)
            loopBound.max_loop_iterations = exprtk::details::_uint64_t(std::max(
                1.0, std::floor(std::pow(MaxFormulaLoopSteps / std::max(1.0, vectorElements), 1.0 / double(loops)))));

        // The collected names tell a string variable from the others; the
        // language itself is the parser's default.
        FormulaParser parser(FormulaParser::settings_t(FormulaParser::settings_t::compile_all_opts +
                                                       FormulaParser::settings_t::e_collect_vars));
        parser.register_loop_runtime_check(loopBound);
        // A failed compile leaves the empty expression, whose value is NaN:
        // that is the documented result of a bad formula.
        usable = parser.compile(text, expression) && !DeclaresString(parser);
    }

    float Value(double at)
    {
        if (!usable)
            return std::numeric_limits<float>::quiet_NaN();
        x = at;
        loopBound.exceeded = false;
        const double value = expression.value();
        return loopBound.exceeded ? std::numeric_limits<float>::quiet_NaN() : float(value);
    }

    double x = 0.0;
    bool usable = false;
    LoopBound loopBound;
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

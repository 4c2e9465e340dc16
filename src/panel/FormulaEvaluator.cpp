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

// A number written in a formula, where it stands in the text.
struct Literal
{
    std::size_t position;
    std::size_t length;
    double value;
};

// What the formula's words tell before it is compiled.
struct FormulaWords
{
    std::size_t loops = 0;
    double vectorElements = 0;
    // Every number outside a vector's size, which must stay a constant.
    std::vector<Literal> literals;
    // The symbols, in lower case (the library's names ignore case).
    std::vector<std::string> symbols;
};

// Reads the formula's words: how many loops it has, whether its vectors stay
// within their bound, and where its numbers stand. False when the vectors go
// beyond the bound, or when the text cannot be cut into words (it would not
// compile either).
bool ReadWords(const std::string& text, FormulaWords& found)
{
    exprtk::lexer::generator words;
    if (!words.process(text))
        return false;
    const std::size_t count = words.size();
    for (std::size_t i = 0; i < count; ++i)
    {
        if (words[i].type == exprtk::lexer::token::e_number)
        {
            double value = 0;
            if (!exprtk::details::string_to_real(words[i].value, value))
                return false;
            found.literals.push_back(Literal{words[i].position, words[i].value.size(), value});
        }
        if (words[i].type == exprtk::lexer::token::e_symbol)
        {
            std::string lower = words[i].value;
            for (char& c : lower)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            found.symbols.push_back(lower);
        }
        if (IsLoop(words[i]))
            ++found.loops;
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
        if (!(size >= 0 && size <= MaxFormulaVectorElements - found.vectorElements))
            return false;
        found.vectorElements += size;
        found.symbols.push_back(words[i + 1].value);
        for (char& c : found.symbols.back())
            c = char(std::tolower(static_cast<unsigned char>(c)));
        i = close;
    }
    return true;
}

// A name for the formula's numbers that none of its own symbols begins with.
std::string LiteralPrefix(const std::vector<std::string>& symbols)
{
    std::string prefix = "literal";
    for (bool taken = true; taken;)
    {
        taken = false;
        for (const std::string& symbol : symbols)
            if (symbol.compare(0, prefix.size(), prefix) == 0)
                taken = true;
        if (taken)
            prefix += "x";
    }
    return prefix;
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
        FormulaWords words;
        if (formulaText.length() > MaxFormulaLength || !ReadWords(text, words))
            return;
        if (words.loops > 0)
            loopBound.max_loop_iterations = exprtk::details::_uint64_t(
                std::max(1.0, std::floor(std::pow(MaxFormulaLoopSteps / std::max(1.0, words.vectorElements),
                                                  1.0 / double(words.loops)))));

        // The library folds a division by a constant 0 (x/0, x/(1-1)) into
        // NaN while it compiles, where the arithmetic gives an infinity. Each
        // number goes in as a variable of its own instead, so that nothing is
        // folded and every result is that of IEEE arithmetic.
        const std::string prefix = LiteralPrefix(words.symbols);
        literalValues.resize(words.literals.size());
        std::string compiled = text;
        for (std::size_t i = words.literals.size(); i-- > 0;)
        {
            const Literal& literal = words.literals[i];
            const std::string name = prefix + std::to_string(i);
            literalValues[i] = literal.value;
            symbols.add_variable(name, literalValues[i]);
            // In brackets, so that "2x" still multiplies.
            compiled.replace(literal.position, literal.length, "(" + name + ")");
        }

        // The collected names tell a string variable from the others; the
        // language itself is the parser's default.
        FormulaParser parser(FormulaParser::settings_t(FormulaParser::settings_t::compile_all_opts +
                                                       FormulaParser::settings_t::e_collect_vars));
        parser.register_loop_runtime_check(loopBound);
        // A failed compile leaves the empty expression, whose value is NaN:
        // that is the documented result of a bad formula.
        usable = parser.compile(compiled, expression) && !DeclaresString(parser);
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
    // The formula's numbers, each a variable of the symbol table, which
    // refers to them by address.
    std::vector<double> literalValues;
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

#include "FormulaEvaluator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
enum Expect
{
    VALUE,
    NOT_A_NUMBER,
    PLUS_INFINITY,
    MINUS_INFINITY
};

struct FormulaCase
{
    const char* formula;
    double x;
    Expect kind;
    float expected;
};

bool SameFloat(float a, float b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}
}

TEST(FormulaEvaluation, TableOfFormulasGivesSinglePrecisionResults)
{
    const FormulaCase cases[] = {
        {"x*2", 1.5, VALUE, 3.0f},
        {"x/10-40", 523, VALUE, 12.3f},
        {"2*pi", 0, VALUE, 6.2831855f},
        {"2*pi", -123, VALUE, 6.2831855f},
        {"epsilon", 0, VALUE, 2.220446e-16f},
        {"inf", 0, PLUS_INFINITY, 0},
        // A division by 0 gives the infinity of the dividend's sign, whether
        // the 0 is written, made of constants or comes at run time; 0/0 is
        // not a number.
        {"x/0", 5, PLUS_INFINITY, 0},
        {"x/0", -5, MINUS_INFINITY, 0},
        {"x/0", 0, NOT_A_NUMBER, 0},
        {"x/0.0", 523, PLUS_INFINITY, 0},
        {"-x/0", 5, MINUS_INFINITY, 0},
        {"-x/0", -5, PLUS_INFINITY, 0},
        {"x/-0", 5, MINUS_INFINITY, 0},
        {"1/0", 0, PLUS_INFINITY, 0},
        {"-1/0", 7, MINUS_INFINITY, 0},
        {"0/0", 3, NOT_A_NUMBER, 0},
        {"x/(1-1)", 5, PLUS_INFINITY, 0},
        {"x/(1-1)", -5, MINUS_INFINITY, 0},
        {"x/(pi-pi)", 5, PLUS_INFINITY, 0},
        {"(x+1)/0", 5, PLUS_INFINITY, 0},
        {"(2*x)/0", -5, MINUS_INFINITY, 0},
        {"x/0*2", 5, PLUS_INFINITY, 0},
        {"x/0+1", -5, MINUS_INFINITY, 0},
        {"2*(x/0)", -5, MINUS_INFINITY, 0},
        {"10/x", 0, PLUS_INFINITY, 0},
        {"0/x", 0, NOT_A_NUMBER, 0},
        {"0/(x-5)", 5, NOT_A_NUMBER, 0},
        {"x/(x-x)", 5, PLUS_INFINITY, 0},
        {"-x/(x-x)", 5, MINUS_INFINITY, 0},
        {"x % 0", 5, NOT_A_NUMBER, 0},
        // A written 0 or 1 counts as any other number: inf*0 is not a number,
        // a zero keeps its sign, and numbers are not merged before x is.
        {"x*0", std::numeric_limits<double>::infinity(), NOT_A_NUMBER, 0},
        {"0*x", -std::numeric_limits<double>::infinity(), NOT_A_NUMBER, 0},
        {"(x+1)*0", std::numeric_limits<double>::infinity(), NOT_A_NUMBER, 0},
        {"0*(1/x)", 0, NOT_A_NUMBER, 0},
        {"x*0", -5, VALUE, -0.0f},
        {"0*x", 5, VALUE, 0.0f},
        {"x+0", -0.0, VALUE, 0.0f},
        {"x*1", -0.0, VALUE, -0.0f},
        {"x*1e308*10", 1e-300, VALUE, 1e9f},
        {"x-x-7", 1e17, VALUE, -7.0f},
        {"sin(x)*1e308*10", 1e-300, VALUE, 1e9f},
        {"10*(1e308*sin(x))", 1e-300, VALUE, 1e9f},
        // A negated operand keeps its place, so a sum of zeros keeps the sign
        // IEEE gives it.
        {"1/(-(x*0) - (x-x))", -5, PLUS_INFINITY, 0},
        {"var y := 0; 1/(-x - y)", -0.0, PLUS_INFINITY, 0},
        {"var y := 0; 1/(-x + -y)", -0.0, PLUS_INFINITY, 0},
        {"inf", 0, PLUS_INFINITY, 0},
        {"-inf", 0, MINUS_INFINITY, 0},
        {"inf-inf", 0, NOT_A_NUMBER, 0},
        {"x-inf", 5, MINUS_INFINITY, 0},
        {"pi/0", 0, PLUS_INFINITY, 0},
        {"epsilon/0", 0, PLUS_INFINITY, 0},
        // An element is found by the whole part of its index; one outside
        // its vector fails the formula, reading or writing.
        {"var v[3] := {1, 2, 3}; v[x]", 1, VALUE, 2.0f},
        {"var v[3] := {1, 2, 3}; v[x]", 2.5, VALUE, 3.0f},
        {"var v[3] := {1, 2, 3}; v[x]", 3, NOT_A_NUMBER, 0},
        {"var v[3] := {1, 2, 3}; v[x]", -1, NOT_A_NUMBER, 0},
        {"var v[3] := {1, 2, 3}; v[x]", 1e300, NOT_A_NUMBER, 0},
        {"var v[3] := {1, 2, 3}; v[x/0]", 1, NOT_A_NUMBER, 0},
        {"var v[3] := {1, 2, 3}; v[x] := 7; v[0] + v[1] + v[2]", 1, VALUE, 11.0f},
        {"var v[3] := {1, 2, 3}; v[x] := 7; v[0] + v[1] + v[2]", 100000, NOT_A_NUMBER, 0},
        {"var v[3] := {1, 2, 3}; v[x] <=> v[0]; v[0]", -3, NOT_A_NUMBER, 0},
        {"'abcdef'[x:x+1] == 'ab'", 0, VALUE, 1.0f},
        {"'abcdef'[x:x+1] == 'ab'", -5, NOT_A_NUMBER, 0},
        // Numbers written next to a name or a bracket still multiply.
        {"2x", 5, VALUE, 10.0f},
        {"2(x+1)", 5, VALUE, 12.0f},
        {"(x)3", 5, VALUE, 15.0f},
        {"x^2", 3, VALUE, 9.0f},
        {"var v[3] := {0, 1, 2}; v[2] * x", 4, VALUE, 8.0f},
        // Names a formula declares are its own.
        {"var literal0 := 2; x * literal0", 3, VALUE, 6.0f},
        {"var Literal1[2] := {4, 7}; x + Literal1[1]", 3, VALUE, 10.0f},
        {"y+1", 1, NOT_A_NUMBER, 0},
        {"x*", 1, NOT_A_NUMBER, 0},
        {"", 1, NOT_A_NUMBER, 0},
        {"sqrt(x)", -4, NOT_A_NUMBER, 0},
        {"x/2", 7, VALUE, 3.5f},
        {"x", 2.4999999999, VALUE, 2.5f},   // single precision comes before any rounding
        {"abs(x) + min(x, 3)", -2, VALUE, 0.0f},
        {"if (x > 10) 1; else 0;", 11, VALUE, 1.0f},
        {"X*2", 2, VALUE, 4.0f},           // the library's names ignore case
    };
    for (const FormulaCase& c : cases)
    {
        const float result = EvaluateFormulaOnce(wxString::FromUTF8(c.formula), c.x);
        switch (c.kind)
        {
        case VALUE:
            EXPECT_TRUE(SameFloat(result, c.expected))
                << "\"" << c.formula << "\" at x = " << c.x << " gave " << result << ", expected " << c.expected;
            break;
        case NOT_A_NUMBER:
            EXPECT_TRUE(std::isnan(result)) << "\"" << c.formula << "\" at x = " << c.x << " gave " << result;
            break;
        case PLUS_INFINITY:
            EXPECT_TRUE(std::isinf(result) && result > 0)
                << "\"" << c.formula << "\" at x = " << c.x << " gave " << result;
            break;
        case MINUS_INFINITY:
            EXPECT_TRUE(std::isinf(result) && result < 0)
                << "\"" << c.formula << "\" at x = " << c.x << " gave " << result;
            break;
        }
    }
}

TEST(FormulaEvaluation, FormulasThatDoNotCompileAsWrittenAreNotANumberAtEveryValue)
{
    const char* formulas[] = {
        // Two numbers with no operator between them.
        "x/10 40", "x/100 40", "1.5 2.5", "2 3",
        // Assignments to a number or a constant.
        "1 += x", "(1) += x", "1 := 2", "x := 1 += 2", "pi := 3", "inf += 1", "epsilon := x", "x <=> pi",
        "x/0 := 1", "var pi := 3; pi*x", "var x := 2; x",
        // Unknown names, broken brackets and operators, bad numbers.
        "y+1", "x*", "(x", "x)", "sin()", "sin(x", "x++", "10e", "1e5e", "x..2", "x,2", ";", "",
        // Vectors of no elements or read outside them where the index is
        // known while compiling.
        "var v[0]; x", "var v[3]; v[5]", "var v[3]; v[-1]",
    };
    // 5 twice: the cache's second evaluation at the same value.
    const double xs[] = {5, 0, -5, 523, 5, 0.5, -2147483648.0};
    FormulaCache cache;
    for (const char* text : formulas)
    {
        const wxString formula = wxString::FromUTF8(text);
        for (double x : xs)
        {
            const float fresh = EvaluateFormulaOnce(formula, x);
            EXPECT_TRUE(std::isnan(fresh)) << "\"" << text << "\" at x = " << x << " gave " << fresh;
            const float cached = cache.Evaluate(0, formula, x);
            EXPECT_TRUE(std::isnan(cached)) << "\"" << text << "\" at x = " << x << " gave " << cached
                                            << " from the cache";
        }
    }
}

namespace
{
// Formulas of a small grammar: numbers, x, the constants, operators and
// functions, local variables and vectors written to and read at computed
// places, assignments to x, loops, and each of these broken at random.
class FormulaGrammar
{
public:
    explicit FormulaGrammar(unsigned seed)
        : m_random(seed)
    {
    }

    std::string Formula()
    {
        m_scalar = m_vector = false;
        std::string text;
        const int statements = Pick(4);
        for (int i = 0; i < statements; ++i)
            text += Statement();
        text += Expression(3);
        if (Pick(10) < 3)
            Break(text);
        return text;
    }

    std::size_t Pick(std::size_t count)
    {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(m_random);
    }

private:
    std::string Statement()
    {
        switch (Pick(9))
        {
        case 0:
            m_scalar = true;
            return "var y := " + Expression(2) + "; ";
        case 1:
            m_vector = true;
            return "var v[3] := {" + Expression(1) + ", " + Expression(1) + ", " + Expression(1) + "}; ";
        case 2:
            return "x := " + Expression(2) + "; ";
        case 3:
            return std::string("x ") + Choose({"+=", "-=", "*=", "/="}) + " " + Expression(2) + "; ";
        case 4:
            return m_scalar ? "y " + std::string(Choose({"+=", "*=", "/=", ":="})) + " " + Expression(2) + "; " : "";
        case 5:
            return m_vector ? "v[" + Expression(1) + "] := " + Expression(2) + "; " : "";
        case 6:
            return m_vector ? std::string("v ") + Choose({"+=", "*=", ":="}) + " " + Expression(1) + "; " : "";
        case 7:
            return m_scalar ? "for (var i := 0; i < " + Number() + "; i += 1) { y += " + Expression(1) + " }; " : "";
        default:
            return m_scalar ? "y <=> x; " : "";
        }
    }

    std::string Expression(int depth)
    {
        const std::size_t kind = depth <= 0 ? Pick(2) : Pick(9);
        switch (kind)
        {
        case 0:
            return Number();
        case 1:
            if (m_scalar && Pick(3) == 0)
                return "y";
            if (m_vector && Pick(3) == 0)
                return "v[" + Expression(0) + "]";
            return Choose({"x", "x", "pi", "epsilon", "inf"});
        case 2:
        case 3:
        case 4:
            return "(" + Expression(depth - 1) + " " +
                   Choose({"+", "-", "*", "/", "/", "%", "^", "<", "==", "and"}) + " " + Expression(depth - 1) + ")";
        case 5:
            // Without brackets, so that the library's chains of operations
            // with numbers are built.
            return Expression(depth - 1) + Choose({"+", "-", "*", "/"}) + Expression(0) +
                   Choose({"+", "-", "*", "/"}) + Expression(0);
        case 6:
            return "-" + Expression(depth - 1);
        case 7:
            return std::string(Choose({"abs", "sqrt", "sin", "log", "floor", "round", "exp"})) + "(" +
                   Expression(depth - 1) + ")";
        default:
            return std::string(Choose({"min", "max", "pow", "atan2"})) + "(" + Expression(depth - 1) + ", " +
                   Expression(depth - 1) + ")";
        }
    }

    std::string Number()
    {
        return Choose({"0", "1", "2", "0.5", "10", "40", "3.25", "1e308", "0.0", "7"});
    }

    // A typing slip: a character lost or put in, a number written twice,
    // or a number assigned to.
    void Break(std::string& text)
    {
        const std::size_t at = Pick(text.size() + 1);
        switch (Pick(4))
        {
        case 0:
            if (!text.empty())
                text.erase(std::min(at, text.size() - 1), 1);
            break;
        case 1:
        {
            const char slips[] = "+-*/()[]{};:= 0123456789xyv.";
            text.insert(at, 1, slips[Pick(sizeof(slips) - 1)]);
            break;
        }
        case 2:
            text += " " + Number();
            break;
        default:
            text = Number() + " " + Choose({"+=", ":=", "*="}) + " " + text;
            break;
        }
    }

    const char* Choose(std::initializer_list<const char*> choices)
    {
        return *(choices.begin() + Pick(choices.size()));
    }

    std::mt19937 m_random;
    bool m_scalar = false;
    bool m_vector = false;
};

std::string Bits(float value)
{
    std::ostringstream text;
    text << value << " (bits " << std::hex;
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    text << bits << ")";
    return text.str();
}
}

TEST(FormulaCache, RandomFormulasGiveFromTheCacheWhatAFreshCompileGives)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double xs[] = {0, -0.0, 1, -1, 5, -5, 0.5, 2.5, 523, 1e308, -1e308, 1e-310, inf, -inf,
                         std::numeric_limits<double>::quiet_NaN(), 2147483647.0, -2147483648.0, 0.1};
    const std::size_t xCount = sizeof(xs) / sizeof(xs[0]);
    FormulaGrammar grammar(20261215);
    FormulaCache cache;
    const std::size_t slots = 4;
    int formulasWithANumber = 0;
    int formulasWithoutANumber = 0;
    int mismatches = 0;
    for (int batch = 0; batch < 100; ++batch)
    {
        std::vector<std::string> formulas;
        std::vector<bool> gaveANumber(slots, false);
        for (std::size_t slot = 0; slot < slots; ++slot)
            formulas.push_back(grammar.Formula());
        // The slots' formulas in random order, each at several values and
        // some values again, as packets bring them.
        for (std::size_t step = 0; step < 6 * slots; ++step)
        {
            const std::size_t slot = grammar.Pick(slots);
            const double x = xs[grammar.Pick(xCount)];
            const wxString formula = wxString::FromUTF8(formulas[slot].c_str());
            const float cached = cache.Evaluate(slot, formula, x);
            const float fresh = EvaluateFormulaOnce(formula, x);
            gaveANumber[slot] = gaveANumber[slot] || !std::isnan(fresh);
            if (!SameFloat(cached, fresh) && ++mismatches <= 20)
                ADD_FAILURE() << "\"" << formulas[slot] << "\" at x = " << x << ": cached " << Bits(cached)
                              << ", fresh " << Bits(fresh);
        }
        for (bool number : gaveANumber)
            ++(number ? formulasWithANumber : formulasWithoutANumber);
    }
    EXPECT_EQ(mismatches, 0);
    // The grammar must reach both kinds, or the comparison proves little.
    EXPECT_GT(formulasWithANumber, 150) << "formulas that gave a number: " << formulasWithANumber;
    EXPECT_GT(formulasWithoutANumber, 60) << "formulas that never gave one: " << formulasWithoutANumber;
}

namespace
{
// An arithmetic formula and its value computed here, operation by operation
// in the order written, in IEEE double arithmetic.
struct Arithmetic
{
    std::string text;
    std::function<double(double)> value;
    // A chain of operations without brackets round it.
    bool bare = false;

    std::string Operand() const
    {
        return bare ? "(" + text + ")" : text;
    }
};

class ArithmeticGrammar
{
public:
    explicit ArithmeticGrammar(unsigned seed)
        : m_random(seed)
    {
    }

    Arithmetic Expression(int depth)
    {
        switch (depth <= 0 ? Pick(3) : Pick(8))
        {
        case 0:
        {
            // Numbers that are exact in binary, so that reading them here
            // and in the formula cannot differ.
            const char* numbers[] = {"0", "1", "2", "3", "0.5", "0.25", "7", "1024", "0.0"};
            const char* number = numbers[Pick(sizeof(numbers) / sizeof(numbers[0]))];
            const double value = std::strtod(number, nullptr);
            return {number, [value](double) { return value; }};
        }
        case 1:
            // Zeros of either sign come from x*0 for a negative x.
            if (Pick(4) == 0)
                return {"(x*0)", [](double x) { return x * 0; }};
            return {"x", [](double x) { return x; }};
        case 2:
            return {"inf", [](double) { return std::numeric_limits<double>::infinity(); }};
        case 3:
        {
            // Also without brackets where the operand is a name, a number or
            // a function, so that the library sees a negated operand.
            const Arithmetic operand = Expression(depth - 1);
            const bool plain = operand.text.find_first_of(" ") == std::string::npos;
            return {plain && Pick(2) == 0 ? "-" + operand.text : "-(" + operand.text + ")",
                    [operand](double x) { return -operand.value(x); }};
        }
        case 4:
        {
            const Arithmetic operand = Expression(depth - 1);
            // The library's abs leaves -0 as it is.
            if (Pick(2) == 0)
                return {"abs(" + operand.text + ")", [operand](double x) {
                            const double value = operand.value(x);
                            return value < 0 ? -value : value;
                        }};
            return {"sqrt(" + operand.text + ")", [operand](double x) { return std::sqrt(operand.value(x)); }};
        }
        case 5:
        {
            // A chain of operations of one rank, without brackets, taken
            // from the left.
            const bool additive = Pick(2) == 0;
            Arithmetic chain = Expression(depth - 1);
            chain.text = chain.Operand();
            for (std::size_t i = 0, count = 1 + Pick(3); i < count; ++i)
                chain = Apply(chain, additive ? "+-"[Pick(2)] : "*/"[Pick(2)], Expression(depth - 2), false);
            chain.bare = true;
            return chain;
        }
        default:
            return Apply(Expression(depth - 1), "+-*/"[Pick(4)], Expression(depth - 1), true);
        }
    }

private:
    static Arithmetic Apply(const Arithmetic& left, char operation, const Arithmetic& right, bool brackets)
    {
        const std::string text = (brackets ? left.Operand() : left.text) + " " + operation + " " + right.Operand();
        return {brackets ? "(" + text + ")" : text, [left, operation, right](double x) {
                    const double a = left.value(x);
                    const double b = right.value(x);
                    switch (operation)
                    {
                    case '+': return a + b;
                    case '-': return a - b;
                    case '*': return a * b;
                    default: return a / b;
                    }
                }};
    }

    std::size_t Pick(std::size_t count)
    {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(m_random);
    }

    std::mt19937 m_random;
};
}

TEST(FormulaEvaluation, RandomArithmeticGivesWhatIeeeArithmeticGivesAsWritten)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double xs[] = {0, -0.0, 1, -1, 5, -5, 0.5, 3, 1e308, -1e308, 1e-310, inf, -inf, 1e-300, 1e300};
    ArithmeticGrammar grammar(7);
    FormulaCache cache;
    int mismatches = 0;
    for (int i = 0; i < 2000; ++i)
    {
        const Arithmetic formula = grammar.Expression(4);
        const wxString text = wxString::FromUTF8(formula.text.c_str());
        for (double x : xs)
        {
            const float expected = float(formula.value(x));
            const float result = cache.Evaluate(0, text, x);
            if (!SameFloat(result, expected) && ++mismatches <= 20)
                ADD_FAILURE() << "\"" << formula.text << "\" at x = " << x << " gave " << Bits(result)
                              << ", IEEE arithmetic " << Bits(expected);
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(FormulaCache, EveryCachedResultEqualsAFreshCompile)
{
    const char* formulas[] = {
        "x*2", "x/10-40", "2*pi", "y+1", "x*", "x/0", "var y := 0; y += x; y", "x := x + 1; x",
        "sin(x) * 100", "round(x / 3)", "x % 7", "epsilon * x", "",
    };
    const double xs[] = {0, 1, -1, 1.5, 523, -7, 1e9, -2147483648.0, 0.1};
    FormulaCache cache;
    // Every formula visits every slot in turn, so slots are recompiled when
    // their text changes and reused when it does not.
    for (int round = 0; round < 2; ++round)
        for (std::size_t f = 0; f < sizeof(formulas) / sizeof(formulas[0]); ++f)
            for (double x : xs)
            {
                const std::size_t slot = (f + std::size_t(round)) % 4;
                const wxString formula = wxString::FromUTF8(formulas[f]);
                const float cached = cache.Evaluate(slot, formula, x);
                const float fresh = EvaluateFormulaOnce(formula, x);
                EXPECT_TRUE(SameFloat(cached, fresh)) << "\"" << formulas[f] << "\" at x = " << x << " in slot "
                                                      << slot << ": cached " << cached << ", fresh " << fresh;
            }
}

TEST(FormulaCache, SlotFollowsAChangedFormulaAndClearForgetsEverything)
{
    FormulaCache cache;
    EXPECT_EQ(cache.Evaluate(3, wxT("x*2"), 4), 8.0f);
    EXPECT_EQ(cache.Evaluate(3, wxT("x+2"), 4), 6.0f) << "a new formula text in a slot must be compiled anew";
    EXPECT_EQ(cache.Evaluate(1, wxT("x/2"), 4), 2.0f);
    EXPECT_EQ(cache.CompiledCount(), 2u) << "slot 3 keeps one formula, its latest";
    cache.Clear();
    EXPECT_EQ(cache.CompiledCount(), 0u) << "Clear kept compiled formulas of the old field list";
    EXPECT_EQ(cache.Evaluate(0, wxT("x-1"), 4), 3.0f);
    EXPECT_TRUE(std::isnan(cache.Evaluate(0, wxT("x-"), 4)));
    EXPECT_EQ(cache.CompiledCount(), 1u) << "only the slot used since Clear holds a formula";
}

TEST(FormulaBounds, FormulasBeyondACostBoundFailAndThoseWithinKeepTheirValue)
{
    // x+1+1+...: as long as allowed, and one term more.
    std::string within = "x";
    while (within.size() + 2 <= MaxFormulaLength)
        within += "+1";
    const std::string beyond = within + "+1";
    const struct
    {
        std::string formula;
        double x;
        Expect kind;
        float expected;
    } cases[] = {
        // What froze the window or took its memory.
        {"for(var i:=0;i<1e15;i+=1){x}", 1, NOT_A_NUMBER, 0},
        {"while(x<1e9){x+=1}", 0, NOT_A_NUMBER, 0},
        {"var v[100000000]", 0, NOT_A_NUMBER, 0},
        {"var v[1e8]; v[0] := x; v[0]", 0, NOT_A_NUMBER, 0},
        {"repeat x+=1 until (x > 1e9)", 0, NOT_A_NUMBER, 0},
        // Vectors count together; their size is any constant expression.
        {"var v[5000]; var w[5001]; v[0] := x; w[0] := x; v[0] + w[0]", 2, NOT_A_NUMBER, 0},
        {"var v[5000]; var w[5000]; v[0] := x; w[0] := x; v[0] + w[0]", 2, VALUE, 4.0f},
        {"var v[2*5001]; v[0] := x; v[0]", 2, NOT_A_NUMBER, 0},
        {"var v[100]; v[0] := x; v[0] * 2", 3, VALUE, 6.0f},
        // A string could double at every step.
        {"var s := 'ab'; s += s; x", 1, NOT_A_NUMBER, 0},
        {"var s := ('a' + 'b'); x", 1, NOT_A_NUMBER, 0},
        // Loops within their share run to their end.
        {"var t := 0; for (var i := 0; i < 10000; i += 1) { t += x }; t", 2, VALUE, 20000.0f},
        {"var t := 0; for (var i := 0; i < 10001; i += 1) { t += x }; t", 2, NOT_A_NUMBER, 0},
        // Two nested loops share the steps: a hundred rounds each.
        {"var t := 0; for (var i := 0; i < 100; i += 1) { for (var j := 0; j < 100; j += 1) { t += 1 } }; t", 0,
         VALUE, 10000.0f},
        {"var t := 0; for (var i := 0; i < 101; i += 1) { for (var j := 0; j < 2; j += 1) { t += 1 } }; t", 0,
         NOT_A_NUMBER, 0},
        // A vector inside a loop leaves the loop fewer rounds.
        {"var v[1000]; var t := 0; for (var i := 0; i < 10; i += 1) { v += 1; t += sum(v) }; t", 0, VALUE,
         55000.0f},
        {"var v[1000]; var t := 0; for (var i := 0; i < 11; i += 1) { v += 1 }; t", 0, NOT_A_NUMBER, 0},
        {within, 0, VALUE, float((MaxFormulaLength - 1) / 2)},
        {beyond, 0, NOT_A_NUMBER, 0},
    };
    for (const auto& c : cases)
    {
        const float result = EvaluateFormulaOnce(wxString::FromUTF8(c.formula.c_str()), c.x);
        if (c.kind == NOT_A_NUMBER)
            EXPECT_TRUE(std::isnan(result)) << "\"" << c.formula.substr(0, 80) << "\" at x = " << c.x << " gave "
                                            << result;
        else
            EXPECT_TRUE(SameFloat(result, c.expected)) << "\"" << c.formula.substr(0, 80) << "\" at x = " << c.x
                                                       << " gave " << result << ", expected " << c.expected;
    }
}

TEST(FormulaBounds, AnEvaluationBeyondTheLoopBoundLeavesTheNextOneWhole)
{
    // Whether the loop goes beyond its share depends on x alone.
    const wxString counting = wxT("var i := 0; while (i < x) { i += 1 }; i");
    FormulaCache cache;
    EXPECT_EQ(cache.Evaluate(0, counting, 10), 10.0f);
    EXPECT_TRUE(std::isnan(cache.Evaluate(0, counting, 1e6))) << "a million rounds went through";
    EXPECT_EQ(cache.Evaluate(0, counting, 10), 10.0f) << "the failed evaluation spoilt the next one";
    EXPECT_EQ(cache.Evaluate(0, counting, MaxFormulaLoopSteps), float(MaxFormulaLoopSteps));
}

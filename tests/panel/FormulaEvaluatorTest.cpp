#include "FormulaEvaluator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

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
        {"x/-0", 5, MINUS_INFINITY, 0},
        {"x/(1-1)", 5, PLUS_INFINITY, 0},
        {"(x+1)/0", 5, PLUS_INFINITY, 0},
        {"(2*x)/0", -5, MINUS_INFINITY, 0},
        {"10/x", 0, PLUS_INFINITY, 0},
        {"0/x", 0, NOT_A_NUMBER, 0},
        {"x/(x-x)", 5, PLUS_INFINITY, 0},
        {"-x/(x-x)", 5, MINUS_INFINITY, 0},
        {"x % 0", 5, NOT_A_NUMBER, 0},
        // Numbers written next to a name or a bracket still multiply.
        {"2x", 5, VALUE, 10.0f},
        {"2(x+1)", 5, VALUE, 12.0f},
        {"(x)3", 5, VALUE, 15.0f},
        {"x^2", 3, VALUE, 9.0f},
        {"var v[3] := {0, 1, 2}; v[2] * x", 4, VALUE, 8.0f},
        // A formula's own names stay its own, whatever they are called.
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

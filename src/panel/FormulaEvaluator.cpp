// The expression library is a very large header: it is included here and
// nowhere else so that only this file pays for compiling it.
#include "FormulaEvaluator.h"

// A formula is computed as written, operation by operation, in IEEE double
// arithmetic. The library's "enhanced features" would build an operation on
// a number or a variable, and chains of up to four operations, as nodes that
// compute a form of their own: x/0 as NaN, (x-y)-z as x-(y+z) (x-x-7 gives
// 0 at x = 1e17). Without them each operation is a node of its own; the
// language they read is the same.
#define exprtk_disable_enhanced_features
#include <exprtk.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

// The library's nodes for an operation on a number, and for an element of a
// vector, are replaced below for doubles, the only type formulas use. These
// are explicit specialisations: they stand before anything in this file
// compiles a formula, and no other file includes the library.
namespace exprtk
{
namespace
{
// Calls make(operator) with the library's operator type that `operation`
// names; null for an operation that is not arithmetic, a comparison or logic.
template <typename Make>
details::expression_node<double>* WithOperator(details::operator_type operation, Make make)
{
    switch (operation)
    {
    case details::e_add: return make(details::add_op<double>());
    case details::e_sub: return make(details::sub_op<double>());
    case details::e_mul: return make(details::mul_op<double>());
    case details::e_div: return make(details::div_op<double>());
    case details::e_mod: return make(details::mod_op<double>());
    case details::e_pow: return make(details::pow_op<double>());
    case details::e_lt: return make(details::lt_op<double>());
    case details::e_lte: return make(details::lte_op<double>());
    case details::e_gt: return make(details::gt_op<double>());
    case details::e_gte: return make(details::gte_op<double>());
    case details::e_eq: return make(details::eq_op<double>());
    case details::e_ne: return make(details::ne_op<double>());
    case details::e_and: return make(details::and_op<double>());
    case details::e_nand: return make(details::nand_op<double>());
    case details::e_or: return make(details::or_op<double>());
    case details::e_nor: return make(details::nor_op<double>());
    case details::e_xor: return make(details::xor_op<double>());
    case details::e_xnor: return make(details::xnor_op<double>());
    default: return nullptr;
    }
}
}

// An operation on a number written in the formula (or made of such numbers,
// as 1-1 is) is computed as written. The library would fold it while it
// compiles where the number is 0 or 1 (x/0 and x/(1-1) into NaN, 0/x and
// x*0 into 0, x+0 into x) and merge the numbers of nested operations
// ((x+1)*3*7 into (x+1)*21, 10*(1e308*x) into inf*x), where the arithmetic
// gives x/0 the infinity of x's sign, 0/x at 0 and inf*0 no number, x*0 a
// zero of x's sign. The number on the left and on the right are built as one
// node each; the merges are declined, so that the library builds two.

template <>
template <>
struct parser<double>::expression_generator<double>::synthesize_cob_expression
{
    static expression_node_ptr process(expression_generator<double>& generator, const details::operator_type& operation,
                                       expression_node_ptr (&branch)[2])
    {
        const double number = static_cast<details::literal_node<double>*>(branch[0])->value();
        details::free_node(*generator.node_allocator_, branch[0]);
        return WithOperator(operation, [&](auto op) -> expression_node_ptr {
            return generator.node_allocator_->template allocate_tt<details::cob_node<double, decltype(op)>>(number,
                                                                                                           branch[1]);
        });
    }
};

template <>
template <>
struct parser<double>::expression_generator<double>::synthesize_boc_expression
{
    static expression_node_ptr process(expression_generator<double>& generator, const details::operator_type& operation,
                                       expression_node_ptr (&branch)[2])
    {
        const double number = static_cast<details::literal_node<double>*>(branch[1])->value();
        details::free_node(*generator.node_allocator_, branch[1]);
        // A whole power of x by multiplication, as the library computes a
        // whole power of anything else (x^0 is 1 and x^1 is x, as pow has it
        // also for NaN).
        if (generator.cardinal_pow_optimisable(operation, number) && details::is_variable_node(branch[0]))
        {
            if (number == 1)
                return branch[0];
            return generator.cardinal_pow_optimisation(
                static_cast<details::variable_node<double>*>(branch[0])->ref(), number);
        }
        return WithOperator(operation, [&](auto op) -> expression_node_ptr {
            return generator.node_allocator_->template allocate_cr<details::boc_node<double, decltype(op)>>(branch[0],
                                                                                                           number);
        });
    }
};

// A negated operand stays where it is written. The library would move the
// sign out of a sum (-a-b into -(a+b), -x+-y into -(x+y)), which gives a
// zero the other sign: -0-(-0) is 0 but -(0+-0) is -0, and 1/(-(0*x)-0)
// would read -inf for a negative x. An operand and a variable, two operands
// that are neither numbers nor variables, and two variables under a function
// or sign each are built as written.

template <>
template <>
struct parser<double>::expression_generator<double>::synthesize_bov_expression
{
    static expression_node_ptr process(expression_generator<double>& generator, const details::operator_type& operation,
                                       expression_node_ptr (&branch)[2])
    {
        const double& variable = static_cast<details::variable_node<double>*>(branch[1])->ref();
        return WithOperator(operation, [&](auto op) -> expression_node_ptr {
            return generator.node_allocator_->template allocate_cr<details::bov_node<double, decltype(op)>>(branch[0],
                                                                                                           variable);
        });
    }
};

template <>
template <>
struct parser<double>::expression_generator<double>::synthesize_binary_ext_expression
{
    static expression_node_ptr process(expression_generator<double>& generator, const details::operator_type& operation,
                                       expression_node_ptr (&branch)[2])
    {
        return WithOperator(operation, [&](auto op) -> expression_node_ptr {
            return generator.node_allocator_->template allocate<details::binary_ext_node<double, decltype(op)>>(
                branch[0], branch[1]);
        });
    }
};

// Two variables each under a function or a sign (-x + -y, sin(x) * abs(y)).
template <>
template <>
inline parser<double>::expression_generator<double>::expression_node_ptr
parser<double>::expression_generator<double>::synthesize_uvouv_expression(const details::operator_type& operation,
                                                                         expression_node_ptr (&branch)[2])
{
    const details::uv_base_node<double>* left = static_cast<details::uv_base_node<double>*>(branch[0]);
    const details::uv_base_node<double>* right = static_cast<details::uv_base_node<double>*>(branch[1]);
    unary_functor_t leftFunction = nullptr;
    unary_functor_t rightFunction = nullptr;
    binary_functor_t function = nullptr;
    if (!valid_operator(left->operation(), leftFunction) || !valid_operator(right->operation(), rightFunction) ||
        !valid_operator(operation, function))
        return error_node();
    expression_node_ptr result = node_allocator_->allocate_rrrrr<details::uvouv_node<double>>(
        left->v(), right->v(), leftFunction, rightFunction, function);
    details::free_all_nodes(*node_allocator_, branch);
    return result;
}

template <>
template <>
struct parser<double>::expression_generator<double>::synthesize_cocob_expression
{
    static expression_node_ptr process(expression_generator<double>&, const details::operator_type&,
                                       expression_node_ptr (&)[2])
    {
        return nullptr;
    }
};

template <>
template <>
struct parser<double>::expression_generator<double>::synthesize_coboc_expression
{
    static expression_node_ptr process(expression_generator<double>&, const details::operator_type&,
                                       expression_node_ptr (&)[2])
    {
        return nullptr;
    }
};
}

namespace
{
// A vector element whose index lies outside its vector.
struct VectorIndexOutOfRange : std::out_of_range
{
    VectorIndexOutOfRange()
        : std::out_of_range("vector index out of range")
    {
    }
};
}

namespace exprtk
{
namespace details
{
// An element of a vector at an index computed at run time (v[x]). The
// library reads and writes wherever the index points; here an index outside
// the vector fails the evaluation, so that no formula reads memory that is
// not its own or writes over it. An index is cut to its whole part, as the
// library does with an index it knows while it compiles.
template <>
class vector_elem_node<double> final : public expression_node<double>, public ivariable<double>
{
public:
    typedef expression_node<double>* expression_ptr;
    typedef vector_holder<double> vector_holder_t;
    typedef vector_holder_t* vector_holder_ptr;
    typedef std::pair<expression_ptr, bool> branch_t;

    vector_elem_node(expression_ptr index, vector_holder_ptr holder)
        : m_holder(holder)
    {
        construct_branch_pair(m_index, index);
    }

    double value() const override
    {
        return Element();
    }

    double& ref() override
    {
        return Element();
    }

    const double& ref() const override
    {
        return Element();
    }

    node_type type() const override
    {
        return e_vecelem;
    }

    vector_holder_t& vec_holder()
    {
        return *m_holder;
    }

    void collect_nodes(noderef_list_t& nodes) override
    {
        ndb_t::collect(m_index, nodes);
    }

    std::size_t node_depth() const override
    {
        return ndb_t::compute_node_depth(m_index);
    }

private:
    double& Element() const
    {
        const double index = std::trunc(m_index.first->value());
        // NaN fails this test too.
        if (!(index >= 0 && index < double(m_holder->size())))
            throw VectorIndexOutOfRange();
        return *(*m_holder)[std::size_t(index)];
    }

    vector_holder_ptr m_holder;
    branch_t m_index;
};
}
}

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

// What the formula's words tell before it is compiled.
struct FormulaWords
{
    std::size_t loops = 0;
    double vectorElements = 0;
};

// Reads the formula's words: how many loops it has and whether its vectors
// stay within their bound. False when the vectors go beyond the bound, or
// when the text cannot be cut into words (it would not compile either).
bool ReadWords(const std::string& text, FormulaWords& found)
{
    exprtk::lexer::generator words;
    if (!words.process(text))
        return false;
    const std::size_t count = words.size();
    for (std::size_t i = 0; i < count; ++i)
    {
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
        FormulaWords words;
        if (formulaText.length() > MaxFormulaLength || !ReadWords(text, words))
            return;
        if (words.loops > 0)
            loopBound.max_loop_iterations = exprtk::details::_uint64_t(
                std::max(1.0, std::floor(std::pow(MaxFormulaLoopSteps / std::max(1.0, words.vectorElements),
                                                  1.0 / double(words.loops)))));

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
        double value = 0;
        try
        {
            value = expression.value();
        }
        // A vector element outside its vector, a text range outside its
        // text, or anything else the library's evaluation throws: the formula
        // failed for this value, and a packet never ends the program. Its
        // locals are set anew by the next evaluation, as at every evaluation.
        catch (const std::exception&)
        {
            return std::numeric_limits<float>::quiet_NaN();
        }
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

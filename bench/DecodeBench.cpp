// Decoding cost against a hand-written parse of the same packet, and a cached
// formula against one compiled for every value, each pair measured in the
// same run. The ratios are printed after the table; the in-turns cases at the
// end give the same two figures with each side measured in turns.

#include "FormulaEvaluator.h"
#include "InTurns.h"
#include "PacketDecoder.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <wx/init.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
// Sixteen fields: HandParse drops any token past this index, and every values array below is sized
// by it.
const int FieldCount = 16;

// Sixteen fields, every other one through a formula.
struct DemoPacket
{
    // Builds the frame's description and its text together, one comma-led token per field. For
    // example, i = 0 is a float with formula "x/10-40" and token ",12.50", while i = 3 is an
    // integer with no formula and token ",1311" (1200 + 37 * 3).
    DemoPacket()
    {
        frame.header = "$";
        frame.footer = "#";
        frame.separator = ",";
        frame.count = FieldCount;
        // Only even i take a formula, cycling through (i / 2) % 4: i = 0, 2, 4 and 6 take these
        // four in order, and i = 8 starts over.
        const char* formulas[] = {"x/10-40", "x*0.01", "x*2+1", "(x-32)*5/9"};
        text = "$";
        for (int i = 0; i < FieldCount; ++i)
        {
            InputField field;
            field.id = i + 1;
            field.type = (i % 4 == 3) ? FIELD_INTEGER : FIELD_FLOAT;
            if (i % 2 == 0)
                field.formula = formulas[(i / 2) % 4];
            fields.push_back(field);
            char token[32];
            if (field.type == FIELD_INTEGER)
                std::snprintf(token, sizeof(token), ",%d", 1200 + 37 * i);
            else
                std::snprintf(token, sizeof(token), ",%.2f", 12.5 + 3.25 * i);
            text += token;
        }
        // The footer follows a separator, so the text's last comma-separated token is "#".
        text += ",#";
    }

    InputFrame frame;
    std::vector<InputField> fields;
    std::string text;
};

const DemoPacket& Packet()
{
    // A function-local static built on first use, so every benchmark reads the same packet.
    static const DemoPacket packet;
    return packet;
}

// Splits the text on commas and converts each token with strtod, integers included, without
// applying any formula. The field index starts at -1 so that the "$" header is skipped. The
// trailing "#" lands at index 16 and is dropped by the bound check, as are tokens of 64 characters
// or more.
void HandParse(const std::string& text, double* values)
{
    char token[64];
    int field = -1;
    const char* at = text.c_str();
    while (*at)
    {
        const char* end = std::strchr(at, ',');
        // The last token has no comma after it, so it runs to the end of the string.
        const size_t length = end ? size_t(end - at) : std::strlen(at);
        if (field >= 0 && field < FieldCount && length < sizeof(token))
        {
            std::memcpy(token, at, length);
            token[length] = '\0';
            values[field] = std::strtod(token, NULL);
        }
        ++field;
        // On the last token end is null, so at stops on the terminator and the loop ends.
        at += length + (end ? 1 : 0);
    }
    benchmark::DoNotOptimize(values);
}

void HandWrittenParse(benchmark::State& state)
{
    const std::string& text = Packet().text;
    double values[FieldCount];
    for (auto _ : state)
        HandParse(text, values);
}
BENCHMARK(HandWrittenParse);

void DecodeAsciiPacket(benchmark::State& state)
{
    const DemoPacket& packet = Packet();
    // A copy of the shared packet's fields. It is passed to every decode, and its data is kept
    // observable after each one.
    std::vector<InputField> fields = packet.fields;
    PacketDecoder decoder;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(packet.text.data());
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(decoder.DecodeAscii(bytes, packet.text.size(), packet.frame, fields));
        benchmark::DoNotOptimize(fields.data());
    }
}
BENCHMARK(DecodeAsciiPacket);

void FormulaCached(benchmark::State& state)
{
    FormulaCache cache;
    // x moves on by one per call, so x/10-40 yields 12.3, then 12.4, and the input never repeats.
    double x = 523;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(cache.Evaluate(0, wxT("x/10-40"), x));
        x += 1;
    }
}
BENCHMARK(FormulaCached);

void FormulaCompiledPerCall(benchmark::State& state)
{
    double x = 523;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(EvaluateFormulaOnce(wxT("x/10-40"), x));
        x += 1;
    }
}
BENCHMARK(FormulaCompiledPerCall);
// The figures that bench/figures.py prints: each with its baseline in turns.
void DecodeAgainstHandWrittenParse(benchmark::State& state)
{
    const DemoPacket& packet = Packet();
    std::vector<InputField> fields = packet.fields;
    PacketDecoder decoder;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(packet.text.data());
    double values[FieldCount];
    // The baseline batch runs first: 200 hand parses, then 200 decodes. The "ratio" counter is the
    // decode's time per call over the hand parse's.
    MeasureInTurns(
        state, 200,
        [&] {
            benchmark::DoNotOptimize(decoder.DecodeAscii(bytes, packet.text.size(), packet.frame, fields));
            benchmark::DoNotOptimize(fields.data());
        },
        200, [&] { HandParse(packet.text, values); });
}
BENCHMARK(DecodeAgainstHandWrittenParse);

void FormulaCachedAgainstCompiledPerCall(benchmark::State& state)
{
    FormulaCache cache;
    double x = 523;
    // The batches are uneven, 2000 cached calls against 5 compiled ones. The "ratio" counter here
    // is cached over compiled, the inverse of the figure main prints.
    MeasureInTurns(
        state, 2000,
        [&] {
            benchmark::DoNotOptimize(cache.Evaluate(0, wxT("x/10-40"), x));
            x += 1;
        },
        5,
        [&] {
            benchmark::DoNotOptimize(EvaluateFormulaOnce(wxT("x/10-40"), x));
            x += 1;
        });
}
BENCHMARK(FormulaCachedAgainstCompiledPerCall);
}

int main(int argc, char** argv)
{
    // Keeps the toolkit initialised for the whole run, until main returns.
    wxInitializer toolkit;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Returns 0 when the faster side has no time. The count checks below skip a line whose
    // benchmarks did not both run.
    auto ratio = [&reporter](const char* slow, const char* fast) {
        const double a = reporter.times[slow], b = reporter.times[fast];
        return b > 0 ? a / b : 0.0;
    };
    if (reporter.times.count("DecodeAsciiPacket") && reporter.times.count("HandWrittenParse"))
        std::printf("decoding / hand-written parse: %.2fx (goal: at most 3x)\n",
                    ratio("DecodeAsciiPacket", "HandWrittenParse"));
    if (reporter.times.count("FormulaCompiledPerCall") && reporter.times.count("FormulaCached"))
        std::printf("formula compiled per call / cached: %.0fx (goal: at least 50x)\n",
                    ratio("FormulaCompiledPerCall", "FormulaCached"));
    benchmark::Shutdown();
    return 0;
}

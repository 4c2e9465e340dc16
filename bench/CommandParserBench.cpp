// Throughput of the command stream parser over a stream of frames of mixed
// sizes, fed a frame per call and cut into pieces across frame boundaries,
// each next to a plain copy of the same bytes in the same pieces, and next to
// the checksum that every parse must compute. The ratios are printed after
// the table.

#include "InTurns.h"
#include "RatioReporter.h"
#include "quorvel_message.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct Stream
{
    std::vector<uint8_t> bytes;
    std::vector<size_t> frameEnds;  // where each frame ends in bytes
};

void AppendFrame(Stream* stream, uint16_t counter, size_t dataLength)
{
    std::vector<uint8_t> frame = {'S', 'T', uint8_t(counter >> 8), uint8_t(counter), 0, uint8_t(dataLength >> 8),
                                  uint8_t(dataLength), 0, 0};
    for (size_t i = 0; i < dataLength; ++i)
        frame.push_back(uint8_t(i * 7 + counter));
    const uint16_t crc = quorvel_crc16_long(frame.data(), frame.size());
    frame.push_back(uint8_t(crc >> 8));
    frame.push_back(uint8_t(crc & 0xFF));
    frame.push_back('E');
    frame.push_back('N');
    stream->bytes.insert(stream->bytes.end(), frame.begin(), frame.end());
    stream->frameEnds.push_back(stream->bytes.size());
}

// Empty replies, a read request, a CAN reply, an information block, a few
// configuration blocks and a large block, in turn.
const Stream& MixedStream()
{
    static const Stream stream = [] {
        Stream built;
        const size_t sizes[] = {0, 4, 60, 71, 250, 1200};
        for (uint16_t counter = 0; counter < 240; ++counter)
            AppendFrame(&built, counter, sizes[counter % 6]);
        return built;
    }();
    return stream;
}

// The pieces of one pass: every frame alone (0), or fixed-size cuts.
std::vector<std::pair<size_t, size_t>> Pieces(const Stream& stream, size_t pieceSize)
{
    std::vector<std::pair<size_t, size_t>> pieces;
    if (pieceSize == 0)
    {
        size_t start = 0;
        for (size_t end : stream.frameEnds)
        {
            pieces.emplace_back(start, end - start);
            start = end;
        }
        return pieces;
    }
    for (size_t start = 0; start < stream.bytes.size(); start += pieceSize)
        pieces.emplace_back(start, std::min(pieceSize, stream.bytes.size() - start));
    return pieces;
}

long completed = 0;

void CountFrame(QUORVEL_COMMAND_MSG*)
{
    ++completed;
}

void SetRates(benchmark::State& state, const Stream& stream)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.bytes.size()));
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()) * double(stream.frameEnds.size()), benchmark::Counter::kIsRate);
}

// One pass of the parser over the stream in the given pieces.
void ParsePass(const Stream& stream, const std::vector<std::pair<size_t, size_t>>& pieces,
               QUORVEL_COMMAND_MSG* message)
{
    for (const auto& piece : pieces)
    {
        quorvel_msg_parse(stream.bytes.data() + piece.first, piece.second, message, CountFrame, NULL);
        // A piece may end a frame and hold the next one whole.
        while (quorvel_msg_is_complete(message) && message->idx_stop_buffer > 0)
            quorvel_msg_parse(NULL, 0, message, CountFrame, NULL);
    }
    benchmark::DoNotOptimize(message->data);
}

// The baseline's pass: the same bytes in the same pieces, copied into a
// buffer of the parser's size.
void CopyPass(const Stream& stream, const std::vector<std::pair<size_t, size_t>>& pieces,
              std::vector<uint8_t>& target)
{
    for (const auto& piece : pieces)
    {
        std::memcpy(target.data(), stream.bytes.data() + piece.first, piece.second);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(target.data());
}

using MessagePointer = std::unique_ptr<QUORVEL_COMMAND_MSG, void (*)(QUORVEL_COMMAND_MSG*)>;

void ParseStream(benchmark::State& state)
{
    const Stream& stream = MixedStream();
    const auto pieces = Pieces(stream, size_t(state.range(0)));
    MessagePointer message(quorvel_msg_new(), &quorvel_msg_free);
    completed = 0;
    for (auto _ : state)
        ParsePass(stream, pieces, message.get());
    if (completed != long(state.iterations()) * long(stream.frameEnds.size()))
        state.SkipWithError("the parser did not complete every frame");
    SetRates(state, stream);
}
BENCHMARK(ParseStream)->Arg(0)->Arg(97)->Arg(1);

// What every parse must do at least: the checksum over each frame.
void ChecksumStream(benchmark::State& state)
{
    const Stream& stream = MixedStream();
    const auto frames = Pieces(stream, 0);
    for (auto _ : state)
    {
        uint16_t crc = 0;
        for (const auto& frame : frames)
            crc ^= quorvel_crc16_long(stream.bytes.data() + frame.first, frame.second - 4);
        benchmark::DoNotOptimize(crc);
    }
    SetRates(state, stream);
}
BENCHMARK(ChecksumStream);

// The baseline, CopyPass over the whole stream.
void CopyStream(benchmark::State& state)
{
    const Stream& stream = MixedStream();
    const auto pieces = Pieces(stream, size_t(state.range(0)));
    std::vector<uint8_t> target(QUORVEL_MSG_BUFFER_SIZE);
    for (auto _ : state)
        CopyPass(stream, pieces, target);
    SetRates(state, stream);
}
BENCHMARK(CopyStream)->Arg(0)->Arg(97)->Arg(1);

// The figures that bench/figures.py prints: the parse against the copy, in
// turns, as many copies as make a batch of about the parse's length.
void ParseAgainstCopy(benchmark::State& state)
{
    const Stream& stream = MixedStream();
    const auto pieces = Pieces(stream, size_t(state.range(0)));
    MessagePointer message(quorvel_msg_new(), &quorvel_msg_free);
    std::vector<uint8_t> target(QUORVEL_MSG_BUFFER_SIZE);
    completed = 0;
    MeasureInTurns(
        state, 1, [&] { ParsePass(stream, pieces, message.get()); }, state.range(0) == 1 ? 4 : 100,
        [&] { CopyPass(stream, pieces, target); });
    if (completed != long(state.iterations()) * long(stream.frameEnds.size()))
        state.SkipWithError("the parser did not complete every frame");
}
BENCHMARK(ParseAgainstCopy)->Arg(0)->Arg(1);
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const struct
    {
        const char* arg;
        const char* what;
    } runs[] = {{"0", "a frame per call"}, {"97", "97-byte pieces"}, {"1", "a byte per call"}};
    for (const auto& run : runs)
    {
        const double ratio =
            reporter.Ratio(std::string("ParseStream/") + run.arg, std::string("CopyStream/") + run.arg);
        if (ratio > 0)
            std::printf("parse / memcpy, %s: %.1fx\n", run.what, ratio);
    }
    const double checksumShare = reporter.Ratio("ParseStream/0", "ChecksumStream");
    if (checksumShare > 0)
        std::printf("parse / checksum alone, a frame per call: %.2fx\n", checksumShare);
    benchmark::Shutdown();
    return 0;
}

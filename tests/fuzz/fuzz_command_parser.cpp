// The command stream parser fed a stream in pieces, and every datablock read
// out of each message it completes. The first input byte sets the piece
// size, the rest is the stream. While a block is read, the data area past the
// message's length is poisoned, so a read beyond the received data is a
// report even though it stays inside the record.

#include "quorvel_message.h"

#include <sanitizer/asan_interface.h>

#include <cstdlib>

namespace
{
uint8_t blockOut[QUORVEL_MSG_DATA_SIZE];

void ReadEveryBlock(QUORVEL_COMMAND_MSG* message)
{
    const size_t length = quorvel_msg_data_length(message);
    uint8_t* unused = message->data + length;
    const size_t unusedSize = QUORVEL_MSG_DATA_SIZE - length;
    ASAN_POISON_MEMORY_REGION(unused, unusedSize);
    for (uint16_t type = 0; type <= QUORVEL_DATABLOCK_TYPE_COUNT; ++type)
    {
        const uint8_t maxCount = type < QUORVEL_DATABLOCK_TYPE_COUNT ? datablock_types[type].maxCount : 1;
        quorvel_msg_get_datablock(message, type, 1, 0, blockOut);
        quorvel_msg_get_datablock(message, type, maxCount, 0, blockOut);
        if (maxCount > 1)
            quorvel_msg_get_datablock(message, type, 1, uint8_t(maxCount - 1), blockOut);
    }
    ASAN_UNPOISON_MEMORY_REGION(unused, unusedSize);
    if (message->idx_data != length || message->stato_elab != QUORVEL_MSG_COMPLETE)
        std::abort();
}

void CheckAfterError(QUORVEL_COMMAND_MSG* message)
{
    if (message->stato_elab > QUORVEL_MSG_COMPLETE)
        std::abort();
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QUORVEL_COMMAND_MSG* message = quorvel_msg_new();
    if (size < 1 || message == NULL)
        return 0;
    quorvel_msg_clear(true, message);
    const size_t piece = size_t(data[0]) + 1;
    for (size_t position = 1; position < size; position += piece)
    {
        const size_t count = size - position < piece ? size - position : piece;
        quorvel_msg_parse(data + position, count, message, ReadEveryBlock, CheckAfterError);
        if (message->idx_buffer != 0)
            std::abort();
    }
    // Frames still held behind a completed one come out one call each; each
    // call completes one or takes every held byte.
    while (message->idx_stop_buffer > 0)
        quorvel_msg_parse(NULL, 0, message, ReadEveryBlock, CheckAfterError);
    return 0;
}

/* The command message record: building a request, reading its datablocks,
 * its wire form and a debug dump. The stream parser is in quorvel_parser.c,
 * the exchange over a socket in quorvel_exchange.c. */
#include "quorvel_message.h"

#include <stdlib.h>
#include <string.h>

/* The frame's bytes before the data are the record's first bytes. */
_Static_assert(offsetof(QUORVEL_COMMAND_MSG, data) == QUORVEL_MSG_HEADER_SIZE,
               "the header fields must lie without gaps before the data");

/* Indexed by datablock type, each entry gives {elementSize, maxCount}. fits_type checks requests
   against maxCount, and elementSize sizes values when adding and skipping blocks. For example,
   type 37 is {18, 8}, so a full block carries 8 × 18 = 144 value bytes after its 4-byte head. */
const QUORVEL_DATABLOCK_TYPE datablock_types[QUORVEL_DATABLOCK_TYPE_COUNT] = {
    {1, 1},  {1, 1},  {6, 1},  {4, 1},  {32, 1}, {1, 1},  {1, 1},  {1, 1},  /*  0 to  7 */
    {1, 1},  {32, 1}, {32, 1}, {1, 1},  {1, 1},  {1, 1},  {4, 1},  {4, 1},  /*  8 to 15 */
    {4, 1},  {4, 1},  {42, 1}, {2, 1},  {2, 1},  {2, 1},  {2, 1},  {4, 1},  /* 16 to 23 */
    {1, 1},  {1, 1},  {1, 1},  {1, 1},  {1, 1},  {1, 1},  {1, 1},  {1, 1},  /* 24 to 31 */
    {1, 1},  {1, 1},  {1, 1},  {4, 1},  {1, 1},  {18, 8}, {67, 1}, {32, 1}, /* 32 to 39 */
    {5, 50}, {8, 14}, {1, 1},  {4, 14}, {11, 1}, {3, 4},  {12, 1}, {5, 50}, /* 40 to 47 */
};

static uint16_t read_be16(const uint8_t bytes[2])
{
    /* Wire numbers are big-endian: the bytes 0x01 0x2C read as 300. */
    return (uint16_t)((bytes[0] << 8) | bytes[1]);
}

static void write_be16(uint8_t bytes[2], uint16_t value)
{
    bytes[0] = (uint8_t)(value >> 8);
    bytes[1] = (uint8_t)(value & 0xFFu);
}

/* A request for a type, a count and a start fits the type's table entry. */
static bool fits_type(uint16_t type, uint8_t count, uint8_t start)
{
    /* A count of zero is refused. The sum is taken in unsigned so it cannot wrap in eight bits:
       for type 40 (maxCount 50), start 45 with count 5 fits (50 ≤ 50), but count 6 does not. */
    return type < QUORVEL_DATABLOCK_TYPE_COUNT && count != 0
           && (unsigned)count + start <= datablock_types[type].maxCount;
}

QUORVEL_COMMAND_MSG* quorvel_msg_new(void)
{
    /* The zeroed record starts the parser in state 0 with all three positions at 0, so it can go
       straight to quorvel_msg_parse or quorvel_msg_init. */
    return (QUORVEL_COMMAND_MSG*)calloc(1, sizeof(QUORVEL_COMMAND_MSG));
}

void quorvel_msg_free(QUORVEL_COMMAND_MSG* message)
{
    free(message);
}

void quorvel_msg_clear(bool full, QUORVEL_COMMAND_MSG* message)
{
    if (full)
    {
        memset(message, 0, sizeof *message);
        return;
    }
    /* The clear runs from head up to the receive buffer, so it includes data, crc, term and
       stato_elab but keeps held bytes and positions. */
    memset(message, 0, offsetof(QUORVEL_COMMAND_MSG, buffer));
}

void quorvel_msg_init(QUORVEL_COMMAND_MSG* message, uint16_t msgCnt, uint8_t dest, uint16_t action)
{
    /* The full clear resets idx_data to 0, which is where quorvel_msg_add_datablock appends, and
       zeroes the whole data area. */
    quorvel_msg_clear(true, message);
    message->head[0] = 'S';
    message->head[1] = 'T';
    message->term[0] = 'E';
    message->term[1] = 'N';
    write_be16(message->msgCnt, msgCnt);
    message->dest = dest;
    write_be16(message->action, action);
}

bool quorvel_msg_add_datablock(QUORVEL_COMMAND_MSG* message, uint16_t type, uint8_t count, uint8_t start,
                               const uint8_t* values)
{
    if (!fits_type(type, count, start))
    {
        quorvel_set_error(QUORVEL_ERR_DATABLOCK_NOT_ADDED);
        return false;
    }
    /* With NULL values only the 4-byte head goes in, which names a block without carrying it. */
    const size_t valueBytes = values != NULL ? (size_t)count * datablock_types[type].elementSize : 0;
    /* The request must still be sendable as one frame. */
    if ((size_t)message->idx_data + QUORVEL_DATABLOCK_HEAD_SIZE + valueBytes > QUORVEL_MSG_MAX_REQUEST_DATA)
    {
        quorvel_set_error(QUORVEL_ERR_DATABLOCK_NOT_ADDED);
        return false;
    }

    /* Layout is count, type high and low, start, then the values. Type 14 ({4, 1}) with count 1
       and start 0 gives 01 00 0E 00 plus 4 value bytes, so idx_data grows by 8. */
    uint8_t* block = message->data + message->idx_data;
    block[0] = count;
    write_be16(block + 1, type);
    block[3] = start;
    if (valueBytes > 0)
        memcpy(block + QUORVEL_DATABLOCK_HEAD_SIZE, values, valueBytes);
    message->idx_data = (uint16_t)(message->idx_data + QUORVEL_DATABLOCK_HEAD_SIZE + valueBytes);
    return true;
}

void quorvel_msg_finalize(QUORVEL_COMMAND_MSG* message)
{
    /* The length must be written before the CRC is computed, because the CRC covers the header
       that holds it. Call this after the last datablock is added, or the length and CRC will not
       match the data. */
    write_be16(message->dataLength, message->idx_data);
    const uint16_t crc =
        quorvel_crc16_long((const uint8_t*)message, (size_t)QUORVEL_MSG_HEADER_SIZE + message->idx_data);
    write_be16(message->crc, crc);
}

uint16_t quorvel_msg_count(const QUORVEL_COMMAND_MSG* message)
{
    return read_be16(message->msgCnt);
}

uint16_t quorvel_msg_data_length(const QUORVEL_COMMAND_MSG* message)
{
    return read_be16(message->dataLength);
}

uint16_t quorvel_msg_action(const QUORVEL_COMMAND_MSG* message)
{
    return read_be16(message->action);
}

bool quorvel_msg_get_datablock(const QUORVEL_COMMAND_MSG* message, uint16_t type, uint8_t count, uint8_t start,
                               uint8_t* out)
{
    const size_t dataLength = quorvel_msg_data_length(message);
    /* An empty reply holds no blocks, so the walk is skipped. */
    if (!fits_type(type, count, start) || dataLength == 0)
    {
        quorvel_set_error(QUORVEL_ERR_DATABLOCK_NOT_FOUND);
        return false;
    }

    size_t position = 0;
    while (position < dataLength)
    {
        /* A block must lie wholly inside the received data, and only a known
         * type says how far to skip; anything else ends the walk, so that
         * nothing beyond the data is ever read or taken for a value. */
        if (position + QUORVEL_DATABLOCK_HEAD_SIZE > dataLength)
            break;
        const uint8_t* block = message->data + position;
        const uint16_t blockType = read_be16(block + 1);
        if (blockType >= QUORVEL_DATABLOCK_TYPE_COUNT)
            break;
        const uint8_t blockCount = block[0];
        const size_t elementSize = datablock_types[blockType].elementSize;
        /* The size comes from the count on the wire, not the count requested, so a reply may carry
           more or fewer elements than were asked for. */
        const size_t blockEnd = position + QUORVEL_DATABLOCK_HEAD_SIZE + blockCount * elementSize;
        if (blockEnd > dataLength)
            break;

        if (blockType == type)
        {
            /* Only the first block of the matching type is used. A range past its count fails
               there and no later block is tried. */
            if ((unsigned)count + start > blockCount)
                return false;
            /* With count 1 and start 0 on a type-14 block, this copies the 4 bytes that follow the
               block head. */
            memcpy(out, block + QUORVEL_DATABLOCK_HEAD_SIZE + start * elementSize, count * elementSize);
            return true;
        }
        position = blockEnd;
    }
    quorvel_set_error(QUORVEL_ERR_DATABLOCK_NOT_FOUND);
    return false;
}

void quorvel_msg_serialize(const QUORVEL_COMMAND_MSG* message, uint8_t* out, uint16_t* length)
{
    const size_t dataLength = quorvel_msg_data_length(message);
    const size_t frameLength = dataLength + QUORVEL_MSG_FRAME_OVERHEAD;
    /* dataLength can be up to 65535, so a frame can reach 65548 bytes. Anything over 65522 data
       bytes cannot be counted in 16 bits. */
    if (frameLength > UINT16_MAX)
    {
        *length = 0;
        return;
    }
    const size_t before = QUORVEL_MSG_HEADER_SIZE + dataLength;
    /* Header and data are copied straight from the record, which the static assertion allows. crc
       and term are copied one by one because in the record they sit after the full 64 KiB data
       area, not right after the last data byte. */
    memcpy(out, message, before);
    out[before] = message->crc[0];
    out[before + 1] = message->crc[1];
    out[before + 2] = message->term[0];
    out[before + 3] = message->term[1];
    *length = (uint16_t)frameLength;
}

bool quorvel_msg_is_complete(const QUORVEL_COMMAND_MSG* message)
{
    /* The parser sets state 15 only after the CRC has matched, and it stays there until the next
       parse call resets the frame. */
    return message->stato_elab == QUORVEL_MSG_COMPLETE;
}

static void dump_rule(FILE* stream, int width)
{
    for (int column = 0; column < width; ++column)
        fputc('=', stream);
}

void quorvel_msg_dump(FILE* stream, const QUORVEL_COMMAND_MSG* message)
{
    const unsigned dataLength = quorvel_msg_data_length(message);

    /* The title line is 28 + 19 + 33 = 80 characters wide. */
    dump_rule(stream, 28);
    fputs("QUORVEL_COMMAND_MSG", stream);
    dump_rule(stream, 33);
    fputc('\n', stream);

    fprintf(stream, "\t head=[%x][%x]\n", message->head[0], message->head[1]);
    fprintf(stream, "\t msgCnt=[%x][%x]->[%x]\n", message->msgCnt[0], message->msgCnt[1],
            quorvel_msg_count(message));
    fprintf(stream, "\t dest=[%x]\n", message->dest);
    fprintf(stream, "\t dataLength=[%x][%x]->[%x]\n", message->dataLength[0], message->dataLength[1], dataLength);
    fprintf(stream, "\t action=[%x][%x]->[%x]\n", message->action[0], message->action[1],
            quorvel_msg_action(message));
    fprintf(stream, "\t crc=[%x][%x]->[%x]\n", message->crc[0], message->crc[1], read_be16(message->crc));
    fprintf(stream, "\t term=[%x][%x]\n\n", message->term[0], message->term[1]);

    fputs("\t data= [", stream);
    for (unsigned position = 0; position < dataLength; ++position)
        fprintf(stream, "%x ", message->data[position]);
    fputs("]\n\n", stream);

    fputs("\t HEX COMM= [", stream);
    /* The bytes are listed in the order they would be sent: header and data read from the record,
       then crc and term. */
    const uint8_t* frame = (const uint8_t*)message;
    for (unsigned position = 0; position < QUORVEL_MSG_HEADER_SIZE + dataLength; ++position)
        fprintf(stream, "%x ", frame[position]);
    fprintf(stream, "%x %x %x %x", message->crc[0], message->crc[1], message->term[0], message->term[1]);
    fputs("]\n", stream);

    /* The parser's positions show how many bytes are held and how far the data copy got. */
    fprintf(stream, "\t stato_elab=%d idx_buffer=[%d], idx_stop_buffer[%d], idx_data=[%d]\n", message->stato_elab,
            message->idx_buffer, message->idx_stop_buffer, message->idx_data);
    dump_rule(stream, 79);
    fputs("\n\n", stream);
}

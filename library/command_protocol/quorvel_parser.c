/* The incremental stream parser: received bytes in, complete messages out.
 * Bytes are held in the message's own receive buffer between calls, so a
 * frame may arrive in any number of pieces and several frames in one. */
#include "quorvel_message.h"

#include <string.h>

enum
{
    STATE_START = 0,
    STATE_SECOND_START = 1,
    STATE_COUNT_HIGH = 2,
    STATE_COUNT_LOW = 3,
    STATE_DEST = 4,
    STATE_LENGTH_HIGH = 5,
    STATE_LENGTH_LOW = 6,
    STATE_ACTION_HIGH = 7,
    STATE_ACTION_LOW = 8,
    STATE_DATA = 9,
    STATE_CRC_HIGH = 10,
    STATE_CRC_LOW = 11,
    STATE_TERM_FIRST = 12,
    STATE_TERM_SECOND = 13,
    STATE_CRC_CHECK = 14
};

static size_t larger(size_t a, size_t b)
{
    return a > b ? a : b;
}

/* The partial clear between frames. Only the data bytes a frame can have
 * written are zeroed: the data area beyond both the copy position and the
 * stored length is kept zero at all times (see the header states), so the
 * record ends up exactly as a clear of the whole area would leave it, without
 * filling 64 KiB after every small frame. */
static void reset_frame(QUORVEL_COMMAND_MSG* message)
{
    const size_t written = larger(message->idx_data, quorvel_msg_data_length(message));
    memset(message, 0, QUORVEL_MSG_HEADER_SIZE);
    memset(message->data, 0, written);
    memset(message->crc, 0, sizeof message->crc);
    memset(message->term, 0, sizeof message->term);
    message->stato_elab = STATE_START;
}

static void frame_error(QUORVEL_COMMAND_MSG* message, quorvel_msg_callback onError)
{
    quorvel_set_error(QUORVEL_ERR_ELAB_COMMAND);
    if (onError != NULL)
        onError(message);
    reset_frame(message);
}

/* Runs the states over the held bytes until they run out or the message is
 * complete; returns the read position reached. */
static uint16_t run_states(QUORVEL_COMMAND_MSG* message, quorvel_msg_callback onComplete,
                           quorvel_msg_callback onError)
{
    const uint8_t* held = message->buffer;
    const uint16_t end = message->idx_stop_buffer;
    uint16_t position = message->idx_buffer;

    while (message->stato_elab != QUORVEL_MSG_COMPLETE)
    {
        if (message->stato_elab == STATE_DATA)
        {
            const uint16_t dataLength = quorvel_msg_data_length(message);
            if (message->idx_data < dataLength)
            {
                const uint16_t missing = (uint16_t)(dataLength - message->idx_data);
                const uint16_t available = (uint16_t)(end - position);
                const uint16_t run = missing < available ? missing : available;
                memcpy(message->data + message->idx_data, held + position, run);
                message->idx_data = (uint16_t)(message->idx_data + run);
                position = (uint16_t)(position + run);
                if (message->idx_data < dataLength)
                    break;
            }
            message->stato_elab = STATE_CRC_HIGH;
            continue;
        }
        if (message->stato_elab == STATE_CRC_CHECK)
        {
            const size_t covered = (size_t)QUORVEL_MSG_HEADER_SIZE + quorvel_msg_data_length(message);
            const uint16_t computed = quorvel_crc16_long((const uint8_t*)message, covered);
            const uint16_t received = (uint16_t)((message->crc[0] << 8) | message->crc[1]);
            if (computed != received)
            {
                frame_error(message, onError);
                continue;
            }
            message->stato_elab = QUORVEL_MSG_COMPLETE;
            if (onComplete != NULL)
                onComplete(message);
            break;
        }

        if (position == end)
            break;
        const uint8_t byte = held[position];
        switch (message->stato_elab)
        {
        case STATE_START:
            ++position;
            if (byte == 'S')
            {
                message->head[0] = byte;
                message->stato_elab = STATE_SECOND_START;
            }
            break;
        case STATE_SECOND_START:
            ++position;
            if (byte == 'T')
            {
                message->head[1] = byte;
                message->stato_elab = STATE_COUNT_HIGH;
            }
            else if (byte != 'S')
            {
                /* A stray start byte: the frame fails here, at the byte that
                 * broke it, and the scan for the next start goes on after it. */
                frame_error(message, onError);
            }
            break;
        case STATE_COUNT_HIGH:
            message->msgCnt[0] = byte;
            message->stato_elab = STATE_COUNT_LOW;
            ++position;
            break;
        case STATE_COUNT_LOW:
            message->msgCnt[1] = byte;
            message->stato_elab = STATE_DEST;
            ++position;
            break;
        case STATE_DEST:
            message->dest = byte;
            message->stato_elab = STATE_LENGTH_HIGH;
            ++position;
            break;
        case STATE_LENGTH_HIGH:
            message->dataLength[0] = byte;
            message->stato_elab = STATE_LENGTH_LOW;
            ++position;
            break;
        case STATE_LENGTH_LOW:
            message->dataLength[1] = byte;
            message->stato_elab = STATE_ACTION_HIGH;
            ++position;
            break;
        case STATE_ACTION_HIGH:
            message->action[0] = byte;
            message->stato_elab = STATE_ACTION_LOW;
            ++position;
            break;
        case STATE_ACTION_LOW:
        {
            message->action[1] = byte;
            ++position;
            /* Data left from a longer earlier content (a request built in
             * this record) is zeroed past the new length, so the data area
             * stays zero beyond the length and the copy position. */
            const uint16_t dataLength = quorvel_msg_data_length(message);
            if (message->idx_data > dataLength)
                memset(message->data + dataLength, 0, (size_t)(message->idx_data - dataLength));
            message->idx_data = 0;
            message->stato_elab = STATE_DATA;
            break;
        }
        case STATE_CRC_HIGH:
            message->crc[0] = byte;
            message->stato_elab = STATE_CRC_LOW;
            ++position;
            break;
        case STATE_CRC_LOW:
            message->crc[1] = byte;
            message->stato_elab = STATE_TERM_FIRST;
            ++position;
            break;
        case STATE_TERM_FIRST:
        case STATE_TERM_SECOND:
        {
            const bool first = message->stato_elab == STATE_TERM_FIRST;
            if (byte != (first ? 'E' : 'N'))
            {
                /* Not consumed: it may itself begin the next frame. */
                frame_error(message, onError);
                break;
            }
            message->term[first ? 0 : 1] = byte;
            message->stato_elab = first ? STATE_TERM_SECOND : STATE_CRC_CHECK;
            ++position;
            break;
        }
        default:
            /* Only a record that was never cleared holds another state. */
            reset_frame(message);
            break;
        }
    }
    return position;
}

void quorvel_msg_parse(const uint8_t* bytes, size_t length, QUORVEL_COMMAND_MSG* message,
                       quorvel_msg_callback onComplete, quorvel_msg_callback onError)
{
    /* New bytes that do not fit behind the held ones are dropped whole. */
    if (bytes != NULL && length > 0 && length <= (size_t)(QUORVEL_MSG_PARSE_CAPACITY - message->idx_stop_buffer))
    {
        memcpy(message->buffer + message->idx_stop_buffer, bytes, length);
        message->idx_stop_buffer = (uint16_t)(message->idx_stop_buffer + length);
    }

    if (message->stato_elab == QUORVEL_MSG_COMPLETE)
        reset_frame(message);

    if (message->idx_stop_buffer == 0)
        return;
    /* One pass takes every held byte it can: it stops early only at a
     * complete message, whose following bytes then wait for the next call. */
    const uint16_t position = run_states(message, onComplete, onError);
    const uint16_t unread = (uint16_t)(message->idx_stop_buffer - position);
    if (unread > 0 && position > 0)
        memmove(message->buffer, message->buffer + position, unread);
    message->idx_stop_buffer = unread;
    message->idx_buffer = 0;
}

#ifndef QUORVEL_MESSAGE_H
#define QUORVEL_MESSAGE_H

/* Command messages of the module protocol: the message record, building a
 * request, reading datablocks out of a reply, the incremental stream parser,
 * the request-and-reply exchange and a debug dump. Plain C, no toolkit.
 *
 * Wire frame (multi-byte numbers big-endian):
 *   "ST" msgCnt(2) dest(1) dataLength(2) action(2) data(dataLength)
 *   crc(2, high byte first) "EN"
 * The CRC-16 covers everything from "ST" to the last data byte. */

#include "quorvel.h"

#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

enum
{
    ACTION_READ = 0,     /* the request names blocks; the reply carries them */
    ACTION_WRITE = 1,    /* the request carries values to set */
    ACTION_NO_REPLY = 4  /* the exchange does not wait for a reply */
};

enum
{
    DATABLOCK_MACADDRESS = 2,
    DATABLOCK_NWTYPE = 5,
    DATABLOCK_SECURITY = 6,
    DATABLOCK_PWD = 9,
    DATABLOCK_SSID = 10,
    DATABLOCK_IP = 14,
    DATABLOCK_NETMASK = 15,
    DATABLOCK_GW = 16,
    DATABLOCK_SAVE = 24,
    DATABLOCK_STOPBITS = 33,
    DATABLOCK_PARITY = 34,
    DATABLOCK_BAUDRATE = 35,
    DATABLOCK_INFO = 38,
    DATABLOCK_ALIAS = 39,
    DATABLOCK_CANBUS = 43
};

#define QUORVEL_DATABLOCK_TYPE_COUNT 48
#define QUORVEL_DATABLOCK_HEAD_SIZE 4
#define QUORVEL_MSG_DATA_SIZE 65536
#define QUORVEL_MSG_BUFFER_SIZE 65536
/* Frame bytes around the data: head 9, crc 2, term 2. */
#define QUORVEL_MSG_HEADER_SIZE 9
#define QUORVEL_MSG_FRAME_OVERHEAD 13
/* The parser counts its held bytes in 16 bits, so it holds at most this
 * many of its buffer's bytes at a time. */
#define QUORVEL_MSG_PARSE_CAPACITY 65535
/* A request is sent with one 16-bit send length, so the data a request may
 * carry is what leaves room for the rest of its frame. */
#define QUORVEL_MSG_MAX_REQUEST_DATA (65535 - QUORVEL_MSG_FRAME_OVERHEAD)

/* Parser states 0 to 15; 15 is a complete message. */
#define QUORVEL_MSG_COMPLETE 15

typedef struct
{
    uint8_t elementSize; /* bytes per element */
    uint8_t maxCount;    /* elements the type holds */
} QUORVEL_DATABLOCK_TYPE;

extern const QUORVEL_DATABLOCK_TYPE datablock_types[QUORVEL_DATABLOCK_TYPE_COUNT];

/* One message, being built as a request or filled by the parser. The fields
 * from head to data lie without gaps (all of them are bytes), so the record's
 * first 9 + dataLength bytes are the frame's bytes before the CRC.
 * Two 64 KiB areas: allocate it, never put it on a thread's stack. */
typedef struct
{
    uint8_t head[2];
    uint8_t msgCnt[2];
    uint8_t dest;
    uint8_t dataLength[2];
    uint8_t action[2];
    uint8_t data[QUORVEL_MSG_DATA_SIZE];
    uint8_t crc[2];
    uint8_t term[2];
    uint8_t stato_elab;
    uint8_t buffer[QUORVEL_MSG_BUFFER_SIZE];
    uint16_t idx_buffer;
    uint16_t idx_stop_buffer;
    uint16_t idx_data;
} QUORVEL_COMMAND_MSG;

typedef void (*quorvel_msg_callback)(QUORVEL_COMMAND_MSG* message);

/* A record on the heap, fully cleared; NULL when memory is short.
 * Release it with quorvel_msg_free. */
QUORVEL_COMMAND_MSG* quorvel_msg_new(void);
void quorvel_msg_free(QUORVEL_COMMAND_MSG* message);

/* full: every member; otherwise head to term and the parser state, keeping
 * the receive buffer and the three positions. */
void quorvel_msg_clear(bool full, QUORVEL_COMMAND_MSG* message);
void quorvel_msg_init(QUORVEL_COMMAND_MSG* message, uint16_t msgCnt, uint8_t dest, uint16_t action);
bool quorvel_msg_add_datablock(QUORVEL_COMMAND_MSG* message, uint16_t type, uint8_t count, uint8_t start,
                               const uint8_t* values);
void quorvel_msg_finalize(QUORVEL_COMMAND_MSG* message);
bool quorvel_msg_get_datablock(const QUORVEL_COMMAND_MSG* message, uint16_t type, uint8_t count, uint8_t start,
                               uint8_t* out);

/* Header fields in host order. */
uint16_t quorvel_msg_count(const QUORVEL_COMMAND_MSG* message);
uint16_t quorvel_msg_data_length(const QUORVEL_COMMAND_MSG* message);
uint16_t quorvel_msg_action(const QUORVEL_COMMAND_MSG* message);

/* Writes the frame (dataLength + 13 bytes) to out. A frame longer than a
 * 16-bit length can count (a received one with more than 65,522 data bytes)
 * is not written, and *length is 0. */
void quorvel_msg_serialize(const QUORVEL_COMMAND_MSG* message, uint8_t* out, uint16_t* length);
bool quorvel_msg_is_complete(const QUORVEL_COMMAND_MSG* message);

void quorvel_msg_parse(const uint8_t* bytes, size_t length, QUORVEL_COMMAND_MSG* message,
                       quorvel_msg_callback onComplete, quorvel_msg_callback onError);

/* Sends the finalized request on a connected socket and, unless its action
 * is ACTION_NO_REPLY, waits for one complete reply in the same record. */
bool quorvel_msg_transact(QUORVEL_COMMAND_MSG* message, int socket);
/* The same exchange on a handle the caller keeps: when a receive closes the
 * socket (time-out, error, end of stream) *socket becomes -1 at once, so the
 * caller never uses a number the system may already have given away. */
bool quorvel_msg_transact_tracked(QUORVEL_COMMAND_MSG* message, int* socket);

void quorvel_msg_dump(FILE* stream, const QUORVEL_COMMAND_MSG* message);

#ifdef __cplusplus
}
#endif

#endif

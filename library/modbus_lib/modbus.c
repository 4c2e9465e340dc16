/* The backend-independent part of the library: context settings, sending,
 * receiving in three steps, checking a reply against its request, and the
 * master requests. */
#define _POSIX_C_SOURCE 200809L

#include "modbus.h"
#include "modbus-private.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* A reply whose length the request cannot tell (report slave id). */
#define MSG_LENGTH_UNDEFINED -1

const char* modbus_strerror(int errnum)
{
    switch (errnum)
    {
    case MODBUS_ENOBASE + MODBUS_EXCEPTION_ILLEGAL_FUNCTION:
        return "Illegal function";
    case MODBUS_ENOBASE + MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS:
        return "Illegal data address";
    case MODBUS_ENOBASE + MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE:
        return "Illegal data value";
    case MODBUS_ENOBASE + MODBUS_EXCEPTION_SERVER_FAILURE:
        return "Slave device or server failure";
    case MODBUS_ENOBASE + MODBUS_EXCEPTION_ACKNOWLEDGE:
        return "Acknowledge";
    case MODBUS_ENOBASE + MODBUS_EXCEPTION_SERVER_BUSY:
        return "Slave device or server is busy";
    case MODBUS_ENOBASE + MODBUS_EXCEPTION_NEGATIVE_ACKNOWLEDGE:
        return "Negative acknowledge";
    case MODBUS_ENOBASE + MODBUS_EXCEPTION_MEMORY_PARITY:
        return "Memory parity error";
    case MODBUS_ENOBASE + MODBUS_EXCEPTION_GATEWAY_PATH:
        return "Gateway path unavailable";
    case MODBUS_ENOBASE + MODBUS_EXCEPTION_GATEWAY_TARGET:
        return "Target device failed to respond";
    case EMBBADCRC:
        return "Invalid CRC";
    case EMBBADDATA:
        return "Invalid data";
    case EMBBADEXC:
        return "Invalid exception code";
    case EMBMDATA:
        return "Too many data";
    default:
        return strerror(errnum);
    }
}

/* "ERROR <reason>[: <context>]" on the error stream, in debug only. */
static void error_print(const modbus_t* ctx, const char* context)
{
    if (!ctx->debug)
        return;
    const int reason = errno;
    if (context != NULL)
        fprintf(stderr, "ERROR %s: %s\n", modbus_strerror(reason), context);
    else
        fprintf(stderr, "ERROR %s\n", modbus_strerror(reason));
    errno = reason;
}

static void sleep_response_timeout(const modbus_t* ctx)
{
    const long milliseconds = (long)ctx->response_timeout.tv_sec * 1000L + ctx->response_timeout.tv_usec / 1000L;
    if (milliseconds <= 0)
        return;
    struct timespec remaining;
    remaining.tv_sec = (time_t)(milliseconds / 1000L);
    remaining.tv_nsec = (milliseconds % 1000L) * 1000000L;
    while (nanosleep(&remaining, &remaining) == -1 && errno == EINTR)
    {
    }
}

void modbus_init_common(modbus_t* ctx)
{
    ctx->slave = 255;
    ctx->s = -1;
    ctx->debug = 0;
    ctx->error_recovery = MODBUS_ERROR_RECOVERY_NONE;
    ctx->response_timeout.tv_sec = 0;
    ctx->response_timeout.tv_usec = 500000;
    ctx->byte_timeout.tv_sec = 0;
    ctx->byte_timeout.tv_usec = 500000;
    ctx->backend = NULL;
    ctx->backend_data = NULL;
    modbus_reset_link_state(ctx);
}

void modbus_reset_link_state(modbus_t* ctx)
{
    ctx->stale_shapes = 0;
    ctx->stale_overflow = 0;
    ctx->timeout_known = 0;
    ctx->socket_blocks = 0;
    ctx->socket_timeout.tv_sec = 0;
    ctx->socket_timeout.tv_usec = 0;
}

void modbus_recover_protocol(modbus_t* ctx)
{
    if (!(ctx->error_recovery & MODBUS_ERROR_RECOVERY_PROTOCOL))
        return;
    const int reason = errno;
    sleep_response_timeout(ctx);
    modbus_flush(ctx);
    errno = reason;
}

/* With link recovery, a connection that broke is made again. */
static void reconnect_for_recovery(modbus_t* ctx)
{
    const int reason = errno;
    modbus_close(ctx);
    modbus_connect(ctx);
    errno = reason;
}

static void sleep_and_flush_for_recovery(modbus_t* ctx)
{
    const int reason = errno;
    sleep_response_timeout(ctx);
    modbus_flush(ctx);
    errno = reason;
}

static int link_recovery(const modbus_t* ctx)
{
    return (ctx->error_recovery & MODBUS_ERROR_RECOVERY_LINK) != 0;
}

/* Context and connection. */

int modbus_connect(modbus_t* ctx)
{
    if (ctx == NULL)
    {
        errno = EINVAL;
        return -1;
    }
    modbus_reset_link_state(ctx);
    return ctx->backend->connect(ctx);
}

void modbus_close(modbus_t* ctx)
{
    if (ctx == NULL)
        return;
    ctx->backend->close(ctx);
}

void modbus_free(modbus_t* ctx)
{
    if (ctx == NULL)
        return;
    free(ctx->backend_data);
    free(ctx);
}

int modbus_flush(modbus_t* ctx)
{
    if (ctx == NULL)
    {
        errno = EINVAL;
        return -1;
    }
    const int flushed = ctx->backend->flush(ctx);
    if (flushed != -1 && ctx->debug)
        printf("%d bytes flushed\n", flushed);
    return flushed;
}

int modbus_set_slave(modbus_t* ctx, int slave)
{
    if (ctx == NULL)
    {
        errno = EINVAL;
        return -1;
    }
    return ctx->backend->set_slave(ctx, slave);
}

void modbus_set_debug(modbus_t* ctx, int flag)
{
    if (ctx != NULL)
        ctx->debug = flag;
}

int modbus_set_error_recovery(modbus_t* ctx, int flags)
{
    if (ctx == NULL)
    {
        errno = EINVAL;
        return -1;
    }
    ctx->error_recovery = flags & 0xFF;
    return 0;
}

int modbus_get_socket(modbus_t* ctx)
{
    return ctx != NULL ? ctx->s : -1;
}

void modbus_set_socket(modbus_t* ctx, int s)
{
    if (ctx == NULL)
        return;
    modbus_reset_link_state(ctx);
    ctx->s = s;
}

void modbus_get_response_timeout(modbus_t* ctx, struct timeval* timeout)
{
    if (ctx != NULL && timeout != NULL)
        *timeout = ctx->response_timeout;
}

void modbus_set_response_timeout(modbus_t* ctx, const struct timeval* timeout)
{
    if (ctx != NULL && timeout != NULL)
        ctx->response_timeout = *timeout;
}

void modbus_get_byte_timeout(modbus_t* ctx, struct timeval* timeout)
{
    if (ctx != NULL && timeout != NULL)
        *timeout = ctx->byte_timeout;
}

void modbus_set_byte_timeout(modbus_t* ctx, const struct timeval* timeout)
{
    if (ctx != NULL && timeout != NULL)
        ctx->byte_timeout = *timeout;
}

int modbus_get_header_length(modbus_t* ctx)
{
    if (ctx == NULL)
    {
        errno = EINVAL;
        return -1;
    }
    return (int)ctx->backend->header_length;
}

/* The whole message goes out in one send. */
int modbus_send_msg(modbus_t* ctx, uint8_t* msg, int msg_length)
{
    msg_length = ctx->backend->send_msg_pre(msg, msg_length);
    if (ctx->debug)
    {
        for (int i = 0; i < msg_length; i++)
            printf("[%.2X]", msg[i]);
        printf("\n");
    }

    ssize_t sent;
    do
    {
        sent = ctx->backend->send(ctx, msg, msg_length);
        if (sent == -1)
        {
            error_print(ctx, NULL);
            if (link_recovery(ctx))
            {
                if (errno == EBADF || errno == ECONNRESET || errno == EPIPE)
                    reconnect_for_recovery(ctx);
                else
                    sleep_and_flush_for_recovery(ctx);
            }
        }
    } while (link_recovery(ctx) && sent == -1);

    if (sent > 0 && sent != msg_length)
    {
        errno = EMBBADDATA;
        return -1;
    }
    return (int)sent;
}

/* Bytes that follow the function code, by function. */
static int meta_length_after_function(int function, modbus_msg_type_t type)
{
    if (type == MODBUS_MSG_INDICATION)
    {
        if (function >= MODBUS_FC_READ_COILS && function <= MODBUS_FC_WRITE_SINGLE_REGISTER)
            return 4;
        if (function == MODBUS_FC_WRITE_MULTIPLE_COILS || function == MODBUS_FC_WRITE_MULTIPLE_REGISTERS)
            return 5;
        if (function == MODBUS_FC_WRITE_AND_READ_REGISTERS)
            return 9;
        return 0;
    }
    switch (function)
    {
    case MODBUS_FC_WRITE_SINGLE_COIL:
    case MODBUS_FC_WRITE_SINGLE_REGISTER:
    case MODBUS_FC_WRITE_MULTIPLE_COILS:
    case MODBUS_FC_WRITE_MULTIPLE_REGISTERS:
        return 4;
    default:
        /* A byte count, or the code of an exception reply. */
        return 1;
    }
}

/* Bytes that follow the meta bytes, checksum included. */
static int data_length_after_meta(const modbus_t* ctx, const uint8_t* msg, modbus_msg_type_t type)
{
    const int offset = (int)ctx->backend->header_length;
    const int function = msg[offset];
    int length = 0;
    if (type == MODBUS_MSG_INDICATION)
    {
        if (function == MODBUS_FC_WRITE_MULTIPLE_COILS || function == MODBUS_FC_WRITE_MULTIPLE_REGISTERS)
            length = msg[offset + 5];
        else if (function == MODBUS_FC_WRITE_AND_READ_REGISTERS)
            length = msg[offset + 9];
    }
    else if ((function >= MODBUS_FC_READ_COILS && function <= MODBUS_FC_READ_INPUT_REGISTERS) ||
             function == MODBUS_FC_REPORT_SLAVE_ID || function == MODBUS_FC_WRITE_AND_READ_REGISTERS)
    {
        length = msg[offset + 1];
    }
    return length + (int)ctx->backend->checksum_length;
}

static int read_word(const uint8_t* bytes)
{
    return (bytes[0] << 8) | bytes[1];
}

/* The length the reply to this request must have, or MSG_LENGTH_UNDEFINED. */
static int response_length_from_request(const modbus_t* ctx, const uint8_t* req)
{
    const int offset = (int)ctx->backend->header_length;
    int length;
    switch (req[offset])
    {
    case MODBUS_FC_READ_COILS:
    case MODBUS_FC_READ_DISCRETE_INPUTS:
    {
        const int nb = read_word(req + offset + 3);
        length = 2 + nb / 8 + (nb % 8 ? 1 : 0);
        break;
    }
    case MODBUS_FC_READ_HOLDING_REGISTERS:
    case MODBUS_FC_READ_INPUT_REGISTERS:
    case MODBUS_FC_WRITE_AND_READ_REGISTERS:
        length = 2 + 2 * read_word(req + offset + 3);
        break;
    case MODBUS_FC_READ_EXCEPTION_STATUS:
        length = 3;
        break;
    case MODBUS_FC_REPORT_SLAVE_ID:
        return MSG_LENGTH_UNDEFINED;
    default:
        length = 5;
        break;
    }
    return offset + length + (int)ctx->backend->checksum_length;
}

/* Drops whatever has come and not been taken: input that no request of
 * ours can claim any more. Bounded, so that a peer that never stops sending
 * cannot hold the caller here; what is left is dropped the next time. */
static void drop_stale_input(modbus_t* ctx)
{
    const int reason = errno;
    const struct timeval no_wait = {0, 0};
    for (int round = 0; round < 16; round++)
    {
        if (ctx->backend->recv(ctx, ctx->received, (int)sizeof ctx->received, &no_wait) <= 0)
            break;
    }
    errno = reason;
}

/* How long the message in buf must be, as far as its first `have` bytes
 * tell: up to its function code, up to its meta bytes, or (with *whole set)
 * all of it. */
static int known_length(const modbus_t* ctx, const uint8_t* buf, int have, modbus_msg_type_t type, int* whole)
{
    const int header_length = (int)ctx->backend->header_length;
    int needed = header_length + 1;
    *whole = 0;
    if (have < needed)
        return needed;
    const int function = buf[header_length];
    needed += meta_length_after_function(function, type);
    /* A request whose data length its meta bytes do not give is whole
     * after them: asked for at once, it costs one receive less. */
    const int length_in_meta = type == MODBUS_MSG_CONFIRMATION || function == MODBUS_FC_WRITE_MULTIPLE_COILS ||
                               function == MODBUS_FC_WRITE_MULTIPLE_REGISTERS ||
                               function == MODBUS_FC_WRITE_AND_READ_REGISTERS;
    if (have < needed && length_in_meta)
        return needed;
    *whole = 1;
    return needed + (length_in_meta ? data_length_after_meta(ctx, buf, type) : (int)ctx->backend->checksum_length);
}

/* After the first bytes of a message, every further wait is the byte
 * time-out (seconds -1: the wait before is used again). */
static void wait_between_bytes(const modbus_t* ctx, struct timeval* wait)
{
    if (ctx->byte_timeout.tv_sec != -1)
        *wait = ctx->byte_timeout;
}

/* A receive that failed or found the connection ended: errno set, link
 * recovery applied. */
static void receive_failed(modbus_t* ctx, ssize_t received)
{
    if (received == 0)
        errno = ECONNRESET;
    if (errno == ETIMEDOUT)
    {
        error_print(ctx, "select");
        if (link_recovery(ctx))
            sleep_and_flush_for_recovery(ctx);
    }
    else
    {
        error_print(ctx, "read");
        if (link_recovery(ctx) && (errno == ECONNRESET || errno == ECONNREFUSED || errno == EBADF))
            reconnect_for_recovery(ctx);
    }
}

/* Receives one message into msg (MODBUS_MAX_ADU_LENGTH bytes) in steps (up
 * to the function code, the meta bytes, the data), each sized from the
 * bytes before it, and never takes a byte past the message: a request that
 * came behind it stays in the connection, where a server that waits on its
 * socket sees it. A server waits for a request as long as it takes; a
 * master waits the response time-out for a reply to begin. Returns the
 * message's length, or -1. */
static int receive_msg(modbus_t* ctx, uint8_t* msg, modbus_msg_type_t type)
{
    if (ctx->debug)
        printf(type == MODBUS_MSG_INDICATION ? "Waiting for a indication...\n" : "Waiting for a confirmation...\n");

    struct timeval wait;
    const struct timeval* timeout = NULL;
    if (type == MODBUS_MSG_CONFIRMATION)
    {
        wait = ctx->response_timeout;
        timeout = &wait;
    }

    const int max_length = (int)ctx->backend->max_adu_length;
    int have = 0;
    int whole = 0;
    int needed = known_length(ctx, msg, have, type, &whole);
    for (;;)
    {
        if (whole && needed > max_length)
        {
            errno = EMBBADDATA;
            error_print(ctx, "too many data");
            return -1;
        }
        if (have >= needed)
        {
            if (whole)
                break;
            needed = known_length(ctx, msg, have, type, &whole);
            continue;
        }
        /* The rest of a message has mostly come with its start: taken
         * without a wait, it costs no change of the socket's time-out. */
        ssize_t received = -1;
        if (have > 0)
        {
            const struct timeval no_wait = {0, 0};
            received = ctx->backend->recv(ctx, msg + have, needed - have, &no_wait);
        }
        if (received == -1 && (have == 0 || errno == ETIMEDOUT))
            received = ctx->backend->recv(ctx, msg + have, needed - have, timeout);
        if (received <= 0)
        {
            receive_failed(ctx, received);
            return -1;
        }
        if (ctx->debug)
        {
            for (ssize_t i = 0; i < received; i++)
                printf("<%.2X>", msg[have + i]);
        }
        have += (int)received;
        wait_between_bytes(ctx, &wait);
        timeout = &wait;
    }
    if (ctx->debug)
        printf("\n");
    return ctx->backend->check_integrity(ctx, msg, needed);
}

/* Whether a reply's head (slave, function) is the one a request of this
 * slave and function gets: its own function, or the exception for it. */
static int head_answers(const uint8_t* head, int slave, int function)
{
    return head[0] == slave && (head[1] == function || (function < 0x80 && head[1] == function + 0x80));
}

static int exception_length(const modbus_t* ctx)
{
    return (int)ctx->backend->header_length + 2 + (int)ctx->backend->checksum_length;
}

/* Whether a whole reply of this length and head is the answer to the
 * request: the head, and the length the request asks for (an exception
 * has its own). */
static int reply_answers(const modbus_t* ctx, const uint8_t* rsp, int length, int slave, int function,
                         int expected_length)
{
    if (!head_answers(rsp, slave, function))
        return 0;
    if (rsp[1] != function)
        return length == exception_length(ctx);
    return expected_length == MSG_LENGTH_UNDEFINED || length == expected_length;
}

/* The late replies a master may still receive (see stale in modbus_t). */

static void remember_unanswered(modbus_t* ctx, const uint8_t* req)
{
    const int slave = req[0];
    const int function = req[1];
    const int length = response_length_from_request(ctx, req);
    for (int i = 0; i < ctx->stale_shapes; i++)
    {
        if (ctx->stale[i].slave == slave && ctx->stale[i].function == function && ctx->stale[i].length == length)
        {
            ctx->stale[i].count++;
            return;
        }
    }
    if (ctx->stale_shapes == MODBUS_STALE_SHAPES)
    {
        ctx->stale_overflow = 1;
        return;
    }
    ctx->stale[ctx->stale_shapes].slave = (uint8_t)slave;
    ctx->stale[ctx->stale_shapes].function = (uint8_t)function;
    ctx->stale[ctx->stale_shapes].length = length;
    ctx->stale[ctx->stale_shapes].count = 1;
    ctx->stale_shapes++;
}

static void forget_unanswered(modbus_t* ctx)
{
    ctx->stale_shapes = 0;
    ctx->stale_overflow = 0;
}

static int stale_head(const modbus_t* ctx, const uint8_t* head)
{
    if (ctx->stale_overflow)
        return 1;
    for (int i = 0; i < ctx->stale_shapes; i++)
    {
        if (head_answers(head, ctx->stale[i].slave, ctx->stale[i].function))
            return 1;
    }
    return 0;
}

/* The shape a whole reply may be a late answer of: its index, or
 * MODBUS_STALE_SHAPES for any (too many shapes were kept), or -1. */
static int stale_shape_of(const modbus_t* ctx, const uint8_t* rsp, int length)
{
    for (int i = 0; i < ctx->stale_shapes; i++)
    {
        if (reply_answers(ctx, rsp, length, ctx->stale[i].slave, ctx->stale[i].function, ctx->stale[i].length))
            return i;
    }
    return ctx->stale_overflow ? MODBUS_STALE_SHAPES : -1;
}

static void take_late_reply(modbus_t* ctx, int shape)
{
    if (shape < 0 || shape >= ctx->stale_shapes || --ctx->stale[shape].count > 0)
        return;
    ctx->stale_shapes--;
    ctx->stale[shape] = ctx->stale[ctx->stale_shapes];
}

/* A master's exchange ends without a reply it takes: its own may still
 * come. errno is kept. */
static int reply_missed(modbus_t* ctx, const uint8_t* req)
{
    remember_unanswered(ctx, req);
    return -1;
}

/* Receives the reply to req into rsp (MODBUS_MAX_ADU_LENGTH bytes). A
 * reply is refused as soon as its head or its length shows that it answers
 * neither this request nor one whose reply may still be on its way, however
 * slowly the rest would come. A late reply of an earlier request is dropped,
 * and the wait for this one starts again.
 *
 * When a reply could answer both this request and an earlier one (the same
 * slave, function and length), the master cannot tell them apart by their
 * bytes; it tells them apart by what follows. Slaves answer in order, so if
 * the reply was the earlier request's, this request's own reply follows it,
 * and begins within the response time-out, the time a slave has to begin
 * its answer. The master waits that long: a reply that follows shows the
 * first to be the late one, and is taken in its place (or, if it too could
 * be late, looked at in the same way); when none follows, the first is this
 * request's. Only a slave that answers later than the response time-out
 * twice in a row can still deceive it. A reply that cannot be confused with
 * any earlier request's is taken at once.
 *
 * Bytes that come glued behind a reply that no earlier request explains
 * show that the link is out of step in a way the master cannot tell: the
 * reply is refused, and what came is dropped. Returns the reply's length,
 * or -1. */
static int receive_reply(modbus_t* ctx, uint8_t* rsp, const uint8_t* req)
{
    if (ctx->debug)
        printf("Waiting for a confirmation...\n");

    const int header_length = (int)ctx->backend->header_length;
    const int max_length = (int)ctx->backend->max_adu_length;
    const int slave = req[0];
    const int function = req[header_length];
    const int expected_length = response_length_from_request(ctx, req);
    uint8_t* const buf = ctx->received;
    const int capacity = (int)sizeof ctx->received;

    struct timeval wait = ctx->response_timeout;
    int have = 0;
    for (;;)
    {
        /* One whole reply, at the start of buf. */
        int whole = 0;
        int needed = known_length(ctx, buf, have, MODBUS_MSG_CONFIRMATION, &whole);
        int ours = 0;
        int late = -1;
        int head_known = 0;
        for (;;)
        {
            if (!head_known && have >= header_length + 1)
            {
                head_known = 1;
                if (!head_answers(buf, slave, function) && !stale_head(ctx, buf))
                {
                    if (ctx->debug)
                        printf("\n");
                    /* Says why, in debug. */
                    if (ctx->backend->pre_check_confirmation != NULL)
                        ctx->backend->pre_check_confirmation(ctx, req, buf, have);
                    errno = EMBBADDATA;
                    modbus_recover_protocol(ctx);
                    return reply_missed(ctx, req);
                }
            }
            if (whole)
            {
                if (needed > max_length)
                {
                    errno = EMBBADDATA;
                    error_print(ctx, "too many data");
                    return reply_missed(ctx, req);
                }
                ours = reply_answers(ctx, buf, needed, slave, function, expected_length);
                late = stale_shape_of(ctx, buf, needed);
                if (!ours && late < 0)
                {
                    if (ctx->debug)
                    {
                        printf("\n");
                        fprintf(stderr, "Message length not corresponding to the computed length (%d != %d)\n",
                                needed, expected_length);
                    }
                    errno = EMBBADDATA;
                    modbus_recover_protocol(ctx);
                    return reply_missed(ctx, req);
                }
                if (have >= needed)
                    break;
            }
            else if (have >= needed)
            {
                needed = known_length(ctx, buf, have, MODBUS_MSG_CONFIRMATION, &whole);
                continue;
            }
            /* Whatever has come is taken: a reply that arrives whole costs
             * one receive. */
            const ssize_t received = ctx->backend->recv(ctx, buf + have, capacity - have, &wait);
            if (received <= 0)
            {
                receive_failed(ctx, received);
                return reply_missed(ctx, req);
            }
            if (ctx->debug)
            {
                for (ssize_t i = 0; i < received; i++)
                    printf("<%.2X>", buf[have + i]);
            }
            have += (int)received;
            wait_between_bytes(ctx, &wait);
            needed = known_length(ctx, buf, have, MODBUS_MSG_CONFIRMATION, &whole);
        }
        if (ctx->debug)
            printf("\n");
        if (ctx->backend->check_integrity(ctx, buf, needed) == -1)
        {
            drop_stale_input(ctx);
            return reply_missed(ctx, req);
        }

        int following = have - needed;
        if (ours && late >= 0 && following == 0)
        {
            struct timeval answer_wait = ctx->response_timeout;
            const ssize_t received = ctx->backend->recv(ctx, buf + have, capacity - have, &answer_wait);
            if (received > 0)
            {
                have += (int)received;
                following = (int)received;
            }
            else if (received == 0 || errno != ETIMEDOUT)
            {
                receive_failed(ctx, received);
                return reply_missed(ctx, req);
            }
        }
        if (late >= 0 && (!ours || following > 0))
        {
            if (ctx->debug)
                fprintf(stderr, "A late reply to an earlier request dropped\n");
            take_late_reply(ctx, late);
            memmove(buf, buf + needed, (size_t)following);
            have = following;
            wait = ctx->response_timeout;
            if (have > 0)
                wait_between_bytes(ctx, &wait);
            continue;
        }
        if (following > 0)
        {
            if (ctx->debug)
                fprintf(stderr, "Message length not corresponding to the computed length (%d != %d)\n", have,
                        needed);
            drop_stale_input(ctx);
            errno = EMBBADDATA;
            return reply_missed(ctx, req);
        }
        /* Answered: no reply to an earlier request can come after this one. */
        forget_unanswered(ctx);
        memcpy(rsp, buf, (size_t)needed);
        return needed;
    }
}

int modbus_receive(modbus_t* ctx, uint8_t* req)
{
    if (ctx == NULL || req == NULL)
    {
        errno = EINVAL;
        return -1;
    }
    return receive_msg(ctx, req, MODBUS_MSG_INDICATION);
}

int modbus_receive_confirmation(modbus_t* ctx, uint8_t* rsp)
{
    if (ctx == NULL || rsp == NULL)
    {
        errno = EINVAL;
        return -1;
    }
    return receive_msg(ctx, rsp, MODBUS_MSG_CONFIRMATION);
}

/* Checks a reply against its request; returns the quantity it carries (bits
 * in bytes, registers, confirmed count, byte count) or -1. */
static int check_confirmation(modbus_t* ctx, const uint8_t* req, const uint8_t* rsp, int rsp_length)
{
    const int offset = (int)ctx->backend->header_length;
    const int function = rsp[offset];

    if (ctx->backend->pre_check_confirmation != NULL &&
        ctx->backend->pre_check_confirmation(ctx, req, rsp, rsp_length) == -1)
    {
        modbus_recover_protocol(ctx);
        return -1;
    }

    /* The slave's own refusal: its code goes to errno. Tested before the
     * length, since a reply of undefined length can be an exception too. */
    if (req[offset] < 0x80 && function == req[offset] + 0x80 &&
        rsp_length == offset + 2 + (int)ctx->backend->checksum_length)
    {
        const int code = rsp[offset + 1];
        errno = code <= MODBUS_EXCEPTION_LAST ? MODBUS_ENOBASE + code : EMBBADEXC;
        error_print(ctx, NULL);
        return -1;
    }

    const int expected_length = response_length_from_request(ctx, req);
    if (rsp_length != expected_length && expected_length != MSG_LENGTH_UNDEFINED)
    {
        if (ctx->debug)
            fprintf(stderr, "Message length not corresponding to the computed length (%d != %d)\n", rsp_length,
                    expected_length);
        errno = EMBBADDATA;
        modbus_recover_protocol(ctx);
        return -1;
    }
    if (function != req[offset])
    {
        if (ctx->debug)
            fprintf(stderr, "Received function not corresponding to the request (%d != %d)\n", function,
                    req[offset]);
        errno = EMBBADDATA;
        modbus_recover_protocol(ctx);
        return -1;
    }

    int req_nb_value;
    int rsp_nb_value;
    switch (function)
    {
    case MODBUS_FC_READ_COILS:
    case MODBUS_FC_READ_DISCRETE_INPUTS:
        req_nb_value = read_word(req + offset + 3);
        req_nb_value = req_nb_value / 8 + (req_nb_value % 8 ? 1 : 0);
        rsp_nb_value = rsp[offset + 1];
        break;
    case MODBUS_FC_READ_HOLDING_REGISTERS:
    case MODBUS_FC_READ_INPUT_REGISTERS:
    case MODBUS_FC_WRITE_AND_READ_REGISTERS:
        req_nb_value = read_word(req + offset + 3);
        rsp_nb_value = rsp[offset + 1] / 2;
        break;
    case MODBUS_FC_WRITE_MULTIPLE_COILS:
    case MODBUS_FC_WRITE_MULTIPLE_REGISTERS:
        req_nb_value = read_word(req + offset + 3);
        rsp_nb_value = read_word(rsp + offset + 3);
        break;
    case MODBUS_FC_REPORT_SLAVE_ID:
        req_nb_value = rsp_nb_value = rsp[offset + 1];
        break;
    default:
        req_nb_value = rsp_nb_value = 1;
        break;
    }
    if (req_nb_value != rsp_nb_value)
    {
        if (ctx->debug)
            fprintf(stderr, "Quantity not corresponding to the request (%d != %d)\n", rsp_nb_value, req_nb_value);
        errno = EMBBADDATA;
        modbus_recover_protocol(ctx);
        return -1;
    }
    return rsp_nb_value;
}

/* Sends a request, receives its reply and checks it. Returns the checked
 * quantity, a send result of 0 or less unchanged, or -1. */
static int exchange(modbus_t* ctx, uint8_t* req, int req_length, uint8_t* rsp)
{
    /* After a failure, what came since answers none of ours. A healthy
     * link pays nothing here. */
    if (ctx->stale_shapes > 0 || ctx->stale_overflow)
        drop_stale_input(ctx);
    const int sent = modbus_send_msg(ctx, req, req_length);
    if (sent <= 0)
    {
        reply_missed(ctx, req);
        return sent;
    }
    const int rsp_length = receive_reply(ctx, rsp, req);
    return rsp_length == -1 ? -1 : check_confirmation(ctx, req, rsp, rsp_length);
}

/* Master requests. */

static int too_many(const modbus_t* ctx, int always, const char* format, int nb, int limit)
{
    if (always || ctx->debug)
        fprintf(stderr, format, nb, limit);
    errno = EMBMDATA;
    return -1;
}

static int read_io_status(modbus_t* ctx, int function, int addr, int nb, uint8_t* dest)
{
    uint8_t req[MODBUS_MSG_BUFFER_SIZE];
    uint8_t rsp[MODBUS_MSG_BUFFER_SIZE];
    const int req_length = ctx->backend->build_request_basis(ctx, function, addr, nb, req);
    const int byte_count = exchange(ctx, req, req_length, rsp);
    if (byte_count <= 0)
        return byte_count;

    /* The check matched the byte count to nb, so the bits are all there. */
    const int offset = (int)ctx->backend->header_length + 2;
    int pos = 0;
    for (int i = 0; i < byte_count && pos < nb; i++)
    {
        const uint8_t packed = rsp[offset + i];
        for (int bit = 0; bit < 8 && pos < nb; bit++)
            dest[pos++] = (packed >> bit) & 1u;
    }
    return nb;
}

int modbus_read_bits(modbus_t* ctx, int addr, int nb, uint8_t* dest)
{
    if (ctx == NULL)
    {
        errno = EINVAL;
        return -1;
    }
    if (nb > MODBUS_MAX_READ_BITS)
        return too_many(ctx, 0, "ERROR Too many bits requested (%d > %d)\n", nb, MODBUS_MAX_READ_BITS);
    return read_io_status(ctx, MODBUS_FC_READ_COILS, addr, nb, dest);
}

int modbus_read_input_bits(modbus_t* ctx, int addr, int nb, uint8_t* dest)
{
    if (ctx == NULL)
    {
        errno = EINVAL;
        return -1;
    }
    if (nb > MODBUS_MAX_READ_BITS)
        return too_many(ctx, 0, "ERROR Too many discrete inputs requested (%d > %d)\n", nb, MODBUS_MAX_READ_BITS);
    return read_io_status(ctx, MODBUS_FC_READ_DISCRETE_INPUTS, addr, nb, dest);
}

static int read_registers(modbus_t* ctx, int function, int addr, int nb, uint16_t* dest)
{
    if (nb > MODBUS_MAX_READ_REGISTERS)
    {
        if (function == MODBUS_FC_READ_INPUT_REGISTERS)
            return too_many(ctx, 1, "ERROR Too many input registers requested (%d > %d)\n", nb,
                            MODBUS_MAX_READ_REGISTERS);
        return too_many(ctx, 0, "ERROR Too many registers requested (%d > %d)\n", nb, MODBUS_MAX_READ_REGISTERS);
    }

    uint8_t req[MODBUS_MSG_BUFFER_SIZE];
    uint8_t rsp[MODBUS_MSG_BUFFER_SIZE];
    const int req_length = ctx->backend->build_request_basis(ctx, function, addr, nb, req);
    const int count = exchange(ctx, req, req_length, rsp);
    if (count <= 0)
        return count;

    const int offset = (int)ctx->backend->header_length;
    for (int i = 0; i < count; i++)
        dest[i] = (uint16_t)((rsp[offset + 2 + (i << 1)] << 8) | rsp[offset + 3 + (i << 1)]);
    return count;
}

int modbus_read_registers(modbus_t* ctx, int addr, int nb, uint16_t* dest)
{
    if (ctx == NULL)
    {
        errno = EINVAL;
        return -1;
    }
    return read_registers(ctx, MODBUS_FC_READ_HOLDING_REGISTERS, addr, nb, dest);
}

int modbus_read_input_registers(modbus_t* ctx, int addr, int nb, uint16_t* dest)
{
    if (ctx == NULL)
    {
        errno = EINVAL;
        return -1;
    }
    return read_registers(ctx, MODBUS_FC_READ_INPUT_REGISTERS, addr, nb, dest);
}

static int write_single(modbus_t* ctx, int function, int addr, int value)
{
    uint8_t req[MODBUS_MSG_BUFFER_SIZE];
    uint8_t rsp[MODBUS_MSG_BUFFER_SIZE];
    const int req_length = ctx->backend->build_request_basis(ctx, function, addr, value, req);
    return exchange(ctx, req, req_length, rsp);
}

int modbus_write_bit(modbus_t* ctx, int addr, int status)
{
    if (ctx == NULL)
    {
        errno = EINVAL;
        return -1;
    }
    return write_single(ctx, MODBUS_FC_WRITE_SINGLE_COIL, addr, status ? 0xFF00 : 0);
}

int modbus_write_register(modbus_t* ctx, int addr, int value)
{
    if (ctx == NULL)
    {
        errno = EINVAL;
        return -1;
    }
    return write_single(ctx, MODBUS_FC_WRITE_SINGLE_REGISTER, addr, value);
}

int modbus_write_bits(modbus_t* ctx, int addr, int nb, const uint8_t* src)
{
    if (ctx == NULL)
    {
        errno = EINVAL;
        return -1;
    }
    if (nb > MODBUS_MAX_WRITE_BITS)
        return too_many(ctx, 0, "ERROR Writing too many bits (%d > %d)\n", nb, MODBUS_MAX_WRITE_BITS);

    uint8_t req[MODBUS_MSG_BUFFER_SIZE];
    uint8_t rsp[MODBUS_MSG_BUFFER_SIZE];
    int req_length = ctx->backend->build_request_basis(ctx, MODBUS_FC_WRITE_MULTIPLE_COILS, addr, nb, req);
    const int byte_count = nb > 0 ? nb / 8 + (nb % 8 ? 1 : 0) : 0;
    req[req_length++] = (uint8_t)byte_count;
    int pos = 0;
    for (int i = 0; i < byte_count; i++)
    {
        uint8_t packed = 0;
        for (int bit = 0; bit < 8 && pos < nb; bit++)
        {
            if (src[pos++])
                packed |= (uint8_t)(1u << bit);
        }
        req[req_length++] = packed;
    }
    return exchange(ctx, req, req_length, rsp);
}

int modbus_write_registers(modbus_t* ctx, int addr, int nb, const uint16_t* src)
{
    if (ctx == NULL)
    {
        errno = EINVAL;
        return -1;
    }
    if (nb > MODBUS_MAX_WRITE_REGISTERS)
        return too_many(ctx, 0, "ERROR Trying to write to too many registers (%d > %d)\n", nb,
                        MODBUS_MAX_WRITE_REGISTERS);

    uint8_t req[MODBUS_MSG_BUFFER_SIZE];
    uint8_t rsp[MODBUS_MSG_BUFFER_SIZE];
    int req_length = ctx->backend->build_request_basis(ctx, MODBUS_FC_WRITE_MULTIPLE_REGISTERS, addr, nb, req);
    const int count = nb > 0 ? nb : 0;
    req[req_length++] = (uint8_t)(count * 2);
    for (int i = 0; i < count; i++)
    {
        req[req_length++] = (uint8_t)(src[i] >> 8);
        req[req_length++] = (uint8_t)(src[i] & 0xFF);
    }
    return exchange(ctx, req, req_length, rsp);
}

int modbus_write_and_read_registers(modbus_t* ctx, int write_addr, int write_nb, const uint16_t* src,
                                    int read_addr, int read_nb, uint16_t* dest)
{
    if (ctx == NULL)
    {
        errno = EINVAL;
        return -1;
    }
    if (write_nb > MODBUS_MAX_WR_WRITE_REGISTERS)
        return too_many(ctx, 0, "ERROR Too many registers to write (%d > %d)\n", write_nb,
                        MODBUS_MAX_WR_WRITE_REGISTERS);
    if (read_nb > MODBUS_MAX_WR_READ_REGISTERS)
        return too_many(ctx, 0, "ERROR Too many registers requested (%d > %d)\n", read_nb,
                        MODBUS_MAX_WR_READ_REGISTERS);

    uint8_t req[MODBUS_MSG_BUFFER_SIZE];
    uint8_t rsp[MODBUS_MSG_BUFFER_SIZE];
    int req_length =
        ctx->backend->build_request_basis(ctx, MODBUS_FC_WRITE_AND_READ_REGISTERS, read_addr, read_nb, req);
    const int count = write_nb > 0 ? write_nb : 0;
    req[req_length++] = (uint8_t)(write_addr >> 8);
    req[req_length++] = (uint8_t)(write_addr & 0xFF);
    req[req_length++] = (uint8_t)(write_nb >> 8);
    req[req_length++] = (uint8_t)(write_nb & 0xFF);
    req[req_length++] = (uint8_t)(count * 2);
    for (int i = 0; i < count; i++)
    {
        req[req_length++] = (uint8_t)(src[i] >> 8);
        req[req_length++] = (uint8_t)(src[i] & 0xFF);
    }

    const int read_count = exchange(ctx, req, req_length, rsp);
    if (read_count <= 0)
        return read_count;
    const int offset = (int)ctx->backend->header_length;
    for (int i = 0; i < read_count; i++)
        dest[i] = (uint16_t)((rsp[offset + 2 + (i << 1)] << 8) | rsp[offset + 3 + (i << 1)]);
    return read_count;
}

int modbus_report_slave_id(modbus_t* ctx, int max_dest, uint8_t* dest)
{
    if (ctx == NULL || max_dest < 0 || (dest == NULL && max_dest > 0))
    {
        errno = EINVAL;
        return -1;
    }
    uint8_t req[MODBUS_MSG_BUFFER_SIZE];
    uint8_t rsp[MODBUS_MSG_BUFFER_SIZE];
    ctx->backend->build_request_basis(ctx, MODBUS_FC_REPORT_SLAVE_ID, 0, 0, req);
    /* The request is the slave and the function alone. */
    const int req_length = (int)ctx->backend->header_length + 1;
    const int byte_count = exchange(ctx, req, req_length, rsp);
    if (byte_count <= 0)
        return byte_count;
    const int offset = (int)ctx->backend->header_length + 2;
    const int copied = byte_count < max_dest ? byte_count : max_dest;
    if (copied > 0)
        memcpy(dest, rsp + offset, (size_t)copied);
    return byte_count;
}

int modbus_send_raw_request(modbus_t* ctx, const uint8_t* raw_req, int raw_req_length)
{
    if (ctx == NULL || raw_req == NULL || raw_req_length < (int)ctx->backend->header_length + 1 ||
        raw_req_length > (int)(ctx->backend->max_adu_length - ctx->backend->checksum_length))
    {
        errno = EINVAL;
        return -1;
    }
    uint8_t req[MODBUS_MSG_BUFFER_SIZE];
    memcpy(req, raw_req, (size_t)raw_req_length);
    if (ctx->stale_shapes > 0 || ctx->stale_overflow)
        drop_stale_input(ctx);
    return modbus_send_msg(ctx, req, raw_req_length);
}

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
    ctx->silence_limit_ns = 0;
    ctx->follow_factor = 0;
    modbus_reset_link_state(ctx);
}

/* Nanoseconds on the monotonic clock, which no change of the date moves. */
static int64_t monotonic_ns(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000000LL + now.tv_nsec;
}

static int64_t timeval_ns(const struct timeval* t)
{
    return (int64_t)t->tv_sec * 1000000000LL + (int64_t)t->tv_usec * 1000LL;
}

static void ns_timeval(int64_t ns, struct timeval* t)
{
    if (ns < 0)
        ns = 0;
    t->tv_sec = (time_t)(ns / 1000000000LL);
    t->tv_usec = (suseconds_t)((ns % 1000000000LL) / 1000LL);
}

void modbus_reset_link_state(modbus_t* ctx)
{
    ctx->owed_count = 0;
    ctx->out_of_step = 0;
    ctx->last_reply_ns = monotonic_ns();
    ctx->silence_ns = 0;
    memset(ctx->slowest_ns, 0, sizeof ctx->slowest_ns);
    ctx->received_length = 0;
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
    const int connected = ctx->backend->connect(ctx);
    /* The first reply is waited for from here, however long the connect took. */
    ctx->last_reply_ns = monotonic_ns();
    return connected;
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
    /* What was kept of a reply not yet whole goes with the rest. */
    int flushed = ctx->received_length;
    ctx->received_length = 0;
    const int discarded = ctx->backend->flush(ctx);
    flushed = discarded == -1 ? -1 : flushed + discarded;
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
    ctx->received_length = 0;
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

static int exception_length(const modbus_t* ctx)
{
    return (int)ctx->backend->header_length + 2 + (int)ctx->backend->checksum_length;
}

/* The replies a master is still owed (see owed in modbus_t). */

/* Whether a reply beginning with this head (slave, function) can answer the
 * owed request: with its function, or with the exception for it; and, once
 * the reply's whole length is known (length above 0), with as many bytes as
 * that request's reply has (an exception has a length of its own). */
static int could_answer(const modbus_t* ctx, const modbus_owed_reply_t* owed, const uint8_t* head, int length)
{
    const int function = head[ctx->backend->header_length];
    if (head[0] != owed->slave)
        return 0;
    if (function == owed->function)
        return length <= 0 || owed->length == MSG_LENGTH_UNDEFINED || length == owed->length;
    if (owed->function < 0x80 && function == owed->function + 0x80)
        return length <= 0 || length == exception_length(ctx);
    return 0;
}

/* The first owed request that the reply at head could answer, or -1;
 * *count gets how many it could answer. */
static int first_answered(const modbus_t* ctx, const uint8_t* head, int length, int* count)
{
    int first = -1;
    *count = 0;
    for (int i = 0; i < ctx->owed_count; i++)
    {
        if (!could_answer(ctx, &ctx->owed[i], head, length))
            continue;
        if (first < 0)
            first = i;
        ++*count;
    }
    return first;
}

/* A reply came that answers the owed request at index, or one after it:
 * either way that one and every one before it will get no reply any more. */
static void settle_through(modbus_t* ctx, int index)
{
    if (index < 0 || index >= ctx->owed_count)
        return;
    const int left = ctx->owed_count - (index + 1);
    memmove(ctx->owed, ctx->owed + index + 1, (size_t)left * sizeof ctx->owed[0]);
    ctx->owed_count = left;
}

static void reply_came(modbus_t* ctx, int64_t at)
{
    ctx->last_reply_ns = at;
    ctx->silence_ns = 0;
}

/* The reply at the start of the received bytes answers the owed request at
 * index and no other: how long it took from the request is how long its
 * slave may take. */
static void note_reply_time(modbus_t* ctx, int index, int64_t at)
{
    const modbus_owed_reply_t* owed = &ctx->owed[index];
    if (at - owed->sent_ns > ctx->slowest_ns[owed->slave])
        ctx->slowest_ns[owed->slave] = at - owed->sent_ns;
}

static void owe_reply(modbus_t* ctx, const uint8_t* req, int64_t sent)
{
    modbus_owed_reply_t* owed = &ctx->owed[ctx->owed_count++];
    owed->slave = req[0];
    owed->function = req[ctx->backend->header_length];
    owed->length = response_length_from_request(ctx, req);
    owed->sent_ns = sent;
}

static void take_received(modbus_t* ctx, int length)
{
    ctx->received_length -= length;
    memmove(ctx->received, ctx->received + length, (size_t)ctx->received_length);
}

/* Bytes came that no reply explains: what has come is dropped now, and what
 * comes up to the next request then. */
static void lose_step(modbus_t* ctx)
{
    drop_stale_input(ctx);
    ctx->out_of_step = 1;
}

static int owed_to_slave(const modbus_t* ctx, int slave)
{
    int owed = 0;
    for (int i = 0; i < ctx->owed_count; i++)
    {
        if (ctx->owed[i].slave == slave)
            owed++;
    }
    return owed;
}

/* What a wait for replies waits for. */
typedef struct reply_wait
{
    /* Done once the last request sent has its reply (OWN_REPLY, which is
     * copied out), once no more than `goal` requests are owed (ROOM), or
     * once no more than `goal` requests to `slave` are (SLAVE_ROOM). */
    enum
    {
        OWN_REPLY,
        ROOM,
        SLAVE_ROOM
    } until;
    int goal;
    int slave;
    /* The wait begins here, or when a reply comes after it, and follows
     * this slave's replies. */
    int64_t begins_ns;
    int follows_slave;
} reply_wait_t;

static int wait_done(const modbus_t* ctx, const reply_wait_t* wait)
{
    switch (wait->until)
    {
    case OWN_REPLY:
        return ctx->owed_count == 0;
    case ROOM:
        return ctx->owed_count <= wait->goal;
    default:
        return owed_to_slave(ctx, wait->slave) <= wait->goal;
    }
}

/* Waits for replies until what `wait` waits for has come, taking the whole
 * replies that come in the order they come (see owed in modbus_t). For
 * OWN_REPLY the reply that settles the last request sent is that
 * request's own, is copied to rsp (MODBUS_MAX_ADU_LENGTH bytes) and its
 * length returned; otherwise the result is 0. -1 on failure: a time-out, a
 * reply refused (errno says why), a connection gone.
 *
 * A reply that could answer the last request and an earlier one as well is
 * never taken for the last: it settles the earlier one, and the wait goes
 * on. One whose head or length shows that it answers no owed request is
 * refused as soon as that shows, however slowly the rest would come; the
 * first owed request is settled by it all the same, since whatever it was
 * meant to answer, that one will get no reply any more. Bytes beyond a
 * reply that leaves nothing owed answer nothing: the link is out of step in
 * a way the master cannot tell, and a reply of its own with them is
 * refused too.
 *
 * The wait begins when it is asked for (for a reply, when its request was
 * sent), or when a reply comes after that: a slave that answers one
 * request at a time begins with the next only then. It lasts the response
 * time-out for the first bytes of a reply, or longer when the slave has
 * been slower before (modbus_set_response_timeout_follow); once a reply is
 * under way, at least the byte time-out between its parts; and never
 * beyond the silence limit. A reply still under way when the wait ends is
 * kept, so that the rest of it, when it comes, completes it. */
static int await_replies(modbus_t* ctx, uint8_t* rsp, const reply_wait_t* until)
{
    const int own = until->until == OWN_REPLY;
    if (!own && wait_done(ctx, until))
        return 0;
    if (ctx->debug)
        printf("Waiting for a confirmation...\n");

    const int header_length = (int)ctx->backend->header_length;
    const int max_length = (int)ctx->backend->max_adu_length;
    uint8_t* const buf = ctx->received;
    const int capacity = (int)sizeof ctx->received;
    const modbus_owed_reply_t last = ctx->owed_count > 0 ? ctx->owed[ctx->owed_count - 1] : (modbus_owed_reply_t){0};
    /* On a link in step the first wait is the response time-out itself,
     * which costs no change of the socket's receive time-out. */
    int first_wait = 1;
    int64_t last_byte_ns = 0;

    for (;;)
    {
        if (!own && wait_done(ctx, until))
            return 0;
        const int have = ctx->received_length;
        int whole = 0;
        const int needed = known_length(ctx, buf, have, MODBUS_MSG_CONFIRMATION, &whole);
        if (have > header_length)
        {
            int candidates = 0;
            const int too_long = whole && needed > max_length;
            const int first = too_long ? -1 : first_answered(ctx, buf, whole ? needed : 0, &candidates);
            if (first < 0)
            {
                const int64_t now = monotonic_ns();
                if (ctx->debug)
                {
                    printf("\n");
                    uint8_t last_head[MODBUS_MSG_BUFFER_SIZE] = {0};
                    last_head[0] = last.slave;
                    last_head[header_length] = last.function;
                    if (too_long)
                        fprintf(stderr, "ERROR %s: too many data\n", modbus_strerror(EMBBADDATA));
                    else if (ctx->backend->pre_check_confirmation == NULL ||
                             ctx->backend->pre_check_confirmation(ctx, last_head, buf, have) == 0)
                        fprintf(stderr, "Message length not corresponding to the computed length (%d != %d)\n",
                                needed, last.length);
                }
                settle_through(ctx, 0);
                reply_came(ctx, now);
                if (!too_long && whole && have >= needed)
                {
                    /* Whole, its end known: it goes alone. */
                    take_received(ctx, needed);
                    if (!wait_done(ctx, until))
                        continue;
                    if (ctx->owed_count == 0 && ctx->received_length > 0)
                        lose_step(ctx);
                    if (!own)
                        return 0;
                }
                else
                {
                    lose_step(ctx);
                }
                errno = EMBBADDATA;
                modbus_recover_protocol(ctx);
                return -1;
            }
            if (whole && have >= needed)
            {
                const int64_t now = monotonic_ns();
                if (ctx->debug)
                    printf("\n");
                if (ctx->backend->check_integrity(ctx, buf, needed) == -1)
                {
                    /* Changed on its way: neither its head nor its length
                     * can be trusted to say what it answers, nor where the
                     * next reply begins. */
                    const int reason = errno;
                    settle_through(ctx, 0);
                    reply_came(ctx, now);
                    lose_step(ctx);
                    errno = reason;
                    return -1;
                }
                if (candidates == 1)
                    note_reply_time(ctx, first, now);
                settle_through(ctx, first);
                reply_came(ctx, now);
                if (own && ctx->owed_count == 0)
                    memcpy(rsp, buf, (size_t)needed);
                else if (ctx->debug)
                    fprintf(stderr, "A late reply to an earlier request dropped\n");
                take_received(ctx, needed);
                if (!wait_done(ctx, until))
                    continue;
                if (ctx->owed_count == 0 && ctx->received_length > 0)
                {
                    if (ctx->debug)
                        fprintf(stderr, "Message length not corresponding to the computed length (%d != %d)\n",
                                needed + ctx->received_length, needed);
                    lose_step(ctx);
                    if (own)
                    {
                        errno = EMBBADDATA;
                        modbus_recover_protocol(ctx);
                        return -1;
                    }
                }
                return own ? needed : 0;
            }
        }

        /* More bytes are wanted: of a reply under way, or of the next one.
         * The wait ends at the response time-out (or, within a reply, the
         * byte time-out after its last byte, if that is later), or when the
         * silence limit is reached; a receive that returns sooner, as the
         * system's timers may, is made again. */
        const int64_t before = monotonic_ns();
        const int64_t base = ctx->last_reply_ns > until->begins_ns ? ctx->last_reply_ns : until->begins_ns;
        int64_t response_ns = timeval_ns(&ctx->response_timeout);
        const int64_t following_ns =
            (int64_t)(ctx->follow_factor * (double)ctx->slowest_ns[until->follows_slave & 0xFF]);
        if (following_ns > response_ns)
            response_ns = following_ns;
        int64_t deadline = base + response_ns;
        if (have > 0 && ctx->byte_timeout.tv_sec != -1 && last_byte_ns + timeval_ns(&ctx->byte_timeout) > deadline)
            deadline = last_byte_ns + timeval_ns(&ctx->byte_timeout);
        int silence_ends = 0;
        if (ctx->silence_limit_ns > 0 && before + ctx->silence_limit_ns - ctx->silence_ns < deadline)
        {
            deadline = before + ctx->silence_limit_ns - ctx->silence_ns;
            silence_ends = 1;
        }
        struct timeval wait;
        if (first_wait && have == 0 && base == until->begins_ns && !silence_ends)
        {
            ns_timeval(response_ns, &wait);
        }
        else
        {
            if (deadline <= before)
            {
                errno = ETIMEDOUT;
                receive_failed(ctx, -1);
                return -1;
            }
            ns_timeval(deadline - before, &wait);
        }
        first_wait = 0;
        const ssize_t received = ctx->backend->recv(ctx, buf + have, capacity - have, &wait);
        const int64_t after = monotonic_ns();
        ctx->silence_ns += after - before;
        if (received == -1 && errno == ETIMEDOUT)
            continue;
        if (received <= 0)
        {
            receive_failed(ctx, received);
            return -1;
        }
        last_byte_ns = after;
        if (ctx->debug)
        {
            for (ssize_t i = 0; i < received; i++)
                printf("<%.2X>", buf[have + i]);
        }
        ctx->received_length += (int)received;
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
    if (ctx->out_of_step)
    {
        drop_stale_input(ctx);
        ctx->out_of_step = 0;
    }
    /* No room to remember one more request: an earlier one's reply is
     * waited for first. */
    if (ctx->owed_count == MODBUS_OWED_REPLIES)
    {
        const reply_wait_t room = {ROOM, MODBUS_OWED_REPLIES - 1, 0, monotonic_ns(), req[0]};
        if (await_replies(ctx, rsp, &room) == -1)
            return -1;
    }
    const int64_t sent = monotonic_ns();
    const int sent_length = modbus_send_msg(ctx, req, req_length);
    if (sent_length <= 0)
        return sent_length;
    owe_reply(ctx, req, sent);
    const reply_wait_t own = {OWN_REPLY, 0, 0, sent, req[0]};
    const int rsp_length = await_replies(ctx, rsp, &own);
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
    /* The caller takes the reply itself: nothing kept may come before it. */
    if (ctx->owed_count > 0 || ctx->out_of_step || ctx->received_length > 0)
    {
        drop_stale_input(ctx);
        ctx->out_of_step = 0;
    }
    return modbus_send_msg(ctx, req, raw_req_length);
}

int modbus_await_slave(modbus_t* ctx, int owed)
{
    if (ctx == NULL || owed < 1)
    {
        errno = EINVAL;
        return -1;
    }
    if (ctx->out_of_step)
    {
        drop_stale_input(ctx);
        ctx->out_of_step = 0;
    }
    const reply_wait_t room = {SLAVE_ROOM, owed - 1, ctx->slave, monotonic_ns(), ctx->slave};
    return await_replies(ctx, NULL, &room);
}

int modbus_reply_owed(modbus_t* ctx, int function, int nb)
{
    if (ctx == NULL)
    {
        errno = EINVAL;
        return -1;
    }
    uint8_t req[MODBUS_MSG_BUFFER_SIZE];
    ctx->backend->build_request_basis(ctx, function, 0, nb, req);
    const int length = response_length_from_request(ctx, req);
    for (int i = 0; i < ctx->owed_count; i++)
    {
        const modbus_owed_reply_t* owed = &ctx->owed[i];
        if (owed->slave == req[0] && owed->function == req[ctx->backend->header_length] &&
            (owed->length == length || owed->length == MSG_LENGTH_UNDEFINED || length == MSG_LENGTH_UNDEFINED))
            return 1;
    }
    return 0;
}

void modbus_get_silence(modbus_t* ctx, struct timeval* waited)
{
    if (ctx != NULL && waited != NULL)
        ns_timeval(ctx->silence_ns, waited);
}

void modbus_set_response_timeout_follow(modbus_t* ctx, double factor)
{
    if (ctx != NULL)
        ctx->follow_factor = factor > 0 ? factor : 0;
}

void modbus_set_silence_limit(modbus_t* ctx, const struct timeval* limit)
{
    if (ctx != NULL && limit != NULL)
        ctx->silence_limit_ns = timeval_ns(limit) > 0 ? timeval_ns(limit) : 0;
}

int modbus_get_slowest_reply(modbus_t* ctx, int slave, struct timeval* took)
{
    if (ctx == NULL || took == NULL || slave < 0 || slave > 255)
    {
        errno = EINVAL;
        return -1;
    }
    ns_timeval(ctx->slowest_ns[slave], took);
    return 0;
}

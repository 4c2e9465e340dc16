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

/* The steps of receiving one message. */
typedef enum
{
    STEP_FUNCTION,
    STEP_META,
    STEP_DATA
} receive_step_t;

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
    ctx->link_suspect = 0;
    ctx->timeout_known = 0;
    ctx->socket_blocks = 0;
    ctx->socket_timeout.tv_sec = 0;
    ctx->socket_timeout.tv_usec = 0;
    ctx->pending_length = 0;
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
    ctx->pending_length = 0;
    for (int round = 0; round < 16; round++)
    {
        if (ctx->backend->recv(ctx, ctx->pending, (int)sizeof ctx->pending, &no_wait) <= 0)
            break;
    }
    errno = reason;
}

/* Receives one message. What it needs is learnt in steps (up to the
 * function code, the meta bytes, the data), each sized from the bytes before
 * it, but every receive takes whatever has come, so a message that arrives
 * whole costs one receive. A server keeps what came behind a request: the
 * next request may have begun. A master that knows its request (req, else
 * NULL) refuses a reply as soon as its head or its byte count shows that it
 * cannot answer it, however slowly the rest would come, and takes nothing
 * that comes glued behind a reply: such bytes show that the link is out of
 * step, and neither they nor the reply before them can be trusted. msg holds
 * MODBUS_MAX_ADU_LENGTH bytes. Returns the message's length, or -1. */
static int receive_msg(modbus_t* ctx, uint8_t* msg, modbus_msg_type_t type, const uint8_t* req)
{
    if (ctx->debug)
        printf(type == MODBUS_MSG_INDICATION ? "Waiting for a indication...\n" : "Waiting for a confirmation...\n");

    /* A server waits for a request as long as it takes; a master waits the
     * response time-out for the reply to begin. */
    struct timeval wait;
    const struct timeval* timeout = NULL;
    if (type == MODBUS_MSG_CONFIRMATION)
    {
        wait = ctx->response_timeout;
        timeout = &wait;
    }

    const int header_length = (int)ctx->backend->header_length;
    const int max_length = (int)ctx->backend->max_adu_length;
    const int expected_length = req != NULL ? response_length_from_request(ctx, req) : MSG_LENGTH_UNDEFINED;

    uint8_t* const received_bytes = ctx->pending;
    int have = type == MODBUS_MSG_INDICATION ? ctx->pending_length : 0;
    ctx->pending_length = 0;
    if (have > 0 && ctx->byte_timeout.tv_sec != -1)
    {
        wait = ctx->byte_timeout;
        timeout = &wait;
    }

    receive_step_t step = STEP_FUNCTION;
    int needed = header_length + 1;
    for (;;)
    {
        /* What has come may settle the next lengths at once. */
        if (step == STEP_FUNCTION && have >= needed)
        {
            if (req != NULL && ctx->backend->pre_check_confirmation != NULL &&
                ctx->backend->pre_check_confirmation(ctx, req, received_bytes, have) == -1)
            {
                if (ctx->debug)
                    printf("\n");
                modbus_recover_protocol(ctx);
                return -1;
            }
            needed += meta_length_after_function(received_bytes[header_length], type);
            step = STEP_META;
        }
        if (step == STEP_META && have >= needed)
        {
            needed += data_length_after_meta(ctx, received_bytes, type);
            if (needed > max_length)
            {
                errno = EMBBADDATA;
                error_print(ctx, "too many data");
                return -1;
            }
            if (req != NULL && received_bytes[header_length] == req[header_length] &&
                expected_length != MSG_LENGTH_UNDEFINED && needed != expected_length)
            {
                if (ctx->debug)
                {
                    printf("\n");
                    fprintf(stderr, "Message length not corresponding to the computed length (%d != %d)\n", needed,
                            expected_length);
                }
                errno = EMBBADDATA;
                modbus_recover_protocol(ctx);
                return -1;
            }
            step = STEP_DATA;
        }
        if (step == STEP_DATA && have >= needed)
            break;

        ssize_t received =
            ctx->backend->recv(ctx, received_bytes + have, (int)sizeof ctx->pending - have, timeout);
        if (received == 0)
        {
            errno = ECONNRESET;
            received = -1;
        }
        if (received == -1)
        {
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
            return -1;
        }

        if (ctx->debug)
        {
            for (ssize_t i = 0; i < received; i++)
                printf("<%.2X>", received_bytes[have + i]);
        }
        have += (int)received;
        if (ctx->byte_timeout.tv_sec != -1)
        {
            wait = ctx->byte_timeout;
            timeout = &wait;
        }
    }

    if (ctx->debug)
        printf("\n");
    memcpy(msg, received_bytes, (size_t)needed);
    const int following = have - needed;
    if (type == MODBUS_MSG_INDICATION)
    {
        memmove(received_bytes, received_bytes + needed, (size_t)following);
        ctx->pending_length = following;
    }
    const int checked = ctx->backend->check_integrity(ctx, msg, needed);
    if (type == MODBUS_MSG_CONFIRMATION && following > 0)
    {
        drop_stale_input(ctx);
        if (checked != -1)
        {
            if (ctx->debug)
                fprintf(stderr, "Message length not corresponding to the computed length (%d != %d)\n", have,
                        needed);
            errno = EMBBADDATA;
            return -1;
        }
    }
    return checked;
}

/* Whether a failed request was answered all the same: the slave refused it
 * with an exception reply. */
static int answered_by_exception(int reason)
{
    return reason > MODBUS_ENOBASE && reason <= MODBUS_ENOBASE + MODBUS_EXCEPTION_LAST;
}

/* On a link that is out of step, a reply is trusted only when nothing comes
 * behind it within the byte time-out: a reply that came late for an earlier
 * request is followed by the answer to this one. 1 when nothing came; else
 * what came is dropped with the reply, and 0 with errno EMBBADDATA. */
static int nothing_follows(modbus_t* ctx)
{
    const int reason = errno;
    const struct timeval following_wait =
        ctx->byte_timeout.tv_sec != -1 ? ctx->byte_timeout : ctx->response_timeout;
    if (ctx->backend->select(ctx, &following_wait, 1) != -1)
    {
        const struct timeval no_wait = {0, 0};
        if (ctx->backend->recv(ctx, ctx->pending, (int)sizeof ctx->pending, &no_wait) > 0)
        {
            if (ctx->debug)
                fprintf(stderr, "ERROR %s: bytes behind the reply\n", modbus_strerror(EMBBADDATA));
            drop_stale_input(ctx);
            errno = EMBBADDATA;
            return 0;
        }
    }
    errno = reason;
    return 1;
}

/* Before a master's request: what came after a failed exchange answers
 * none of ours. A healthy link pays nothing here. */
static void prepare_request(modbus_t* ctx)
{
    if (ctx->link_suspect)
        drop_stale_input(ctx);
}

/* After a master's exchange (result: what it returns): a failure leaves the
 * link out of step, except the slave's own refusal, which answered the
 * request; an out-of-step link is in step again once a reply comes with
 * nothing behind it. */
static int settle_link(modbus_t* ctx, int result)
{
    if (result == -1 && !answered_by_exception(errno))
    {
        ctx->link_suspect = 1;
        return -1;
    }
    if (ctx->link_suspect)
    {
        if (!nothing_follows(ctx))
            return -1;
        ctx->link_suspect = 0;
    }
    return result;
}

int modbus_receive(modbus_t* ctx, uint8_t* req)
{
    if (ctx == NULL || req == NULL)
    {
        errno = EINVAL;
        return -1;
    }
    return receive_msg(ctx, req, MODBUS_MSG_INDICATION, NULL);
}

int modbus_receive_confirmation(modbus_t* ctx, uint8_t* rsp)
{
    if (ctx == NULL || rsp == NULL)
    {
        errno = EINVAL;
        return -1;
    }
    return settle_link(ctx, receive_msg(ctx, rsp, MODBUS_MSG_CONFIRMATION, NULL));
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
    prepare_request(ctx);
    const int sent = modbus_send_msg(ctx, req, req_length);
    if (sent <= 0)
    {
        ctx->link_suspect = 1;
        return sent;
    }
    const int rsp_length = receive_msg(ctx, rsp, MODBUS_MSG_CONFIRMATION, req);
    return settle_link(ctx, rsp_length == -1 ? -1 : check_confirmation(ctx, req, rsp, rsp_length));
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
    prepare_request(ctx);
    return modbus_send_msg(ctx, req, raw_req_length);
}

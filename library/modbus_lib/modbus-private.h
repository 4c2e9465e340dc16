#ifndef MODBUS_PRIVATE_H
#define MODBUS_PRIVATE_H

/* What the library's sources share: the context, the backend table and the
 * few helpers the backends call back into. Not for the library's users,
 * except tests that look inside a context. */

#include "modbus.h"

#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MODBUS_BACKEND_TYPE_TCP 1

/* A received message is a confirmation (a reply, at the master) or an
 * indication (a request, at the server). */
typedef enum
{
    MODBUS_MSG_INDICATION,
    MODBUS_MSG_CONFIRMATION
} modbus_msg_type_t;

/* Slave, function and transaction id of a reply about to be built. */
typedef struct modbus_reply_head
{
    int slave;
    int function;
    int t_id;
} modbus_reply_head_t;

typedef struct modbus_backend
{
    unsigned int backend_type;
    unsigned int header_length;   /* bytes before the function code */
    unsigned int checksum_length;
    unsigned int max_adu_length;
    int (*set_slave)(modbus_t* ctx, int slave);
    int (*build_request_basis)(modbus_t* ctx, int function, int addr, int nb, uint8_t* req);
    int (*build_response_basis)(const modbus_reply_head_t* head, uint8_t* rsp);
    int (*prepare_response_tid)(const uint8_t* req, int* req_length);
    int (*send_msg_pre)(uint8_t* req, int req_length);
    ssize_t (*send)(modbus_t* ctx, const uint8_t* req, int req_length);
    /* One receive of whatever has come, up to rsp_length bytes, waiting at
     * most the time-out for the first of them (NULL: without limit; zero:
     * not at all). A time-out fails with ETIMEDOUT. */
    ssize_t (*recv)(modbus_t* ctx, uint8_t* rsp, int rsp_length, const struct timeval* timeout);
    int (*check_integrity)(modbus_t* ctx, uint8_t* msg, int msg_length);
    int (*pre_check_confirmation)(modbus_t* ctx, const uint8_t* req, const uint8_t* rsp, int rsp_length);
    int (*connect)(modbus_t* ctx);
    void (*close)(modbus_t* ctx);
    int (*flush)(modbus_t* ctx);
    /* Waits until the socket is readable; NULL waits without limit. */
    int (*select)(modbus_t* ctx, const struct timeval* timeout, int length_to_read);
    int (*filter_request)(modbus_t* ctx, int slave);
} modbus_backend_t;

/* Received bytes: a message and whatever came with it. */
#define MODBUS_RECEIVE_BUFFER_SIZE (2 * MODBUS_MAX_ADU_LENGTH)

/* Requests a master may still get a reply to (see owed below). */
#define MODBUS_OWED_REPLIES 32

/* One request whose reply has not been told apart yet. */
typedef struct modbus_owed_reply
{
    uint8_t slave;
    uint8_t function;
    int length;      /* of its normal reply; -1 when the request does not tell */
    int64_t sent_ns; /* when it went out, on the monotonic clock */
} modbus_owed_reply_t;

struct modbus
{
    int slave;
    int s;
    int debug;
    int error_recovery;
    struct timeval response_timeout;
    struct timeval byte_timeout;
    const modbus_backend_t* backend;
    void* backend_data;

    /* What the connection's state asks of the receiving side; all of it is
     * forgotten whenever the socket changes (modbus_reset_link_state). */

    /* The requests of this master whose replies may still come, in the
     * order they were sent. RTU frames carry no transaction id: a reply
     * names its slave, its function and (by its length) how much it
     * carries, nothing more. A slave answers in the order it was asked,
     * each request once at most (a request it drops gets none), so a
     * reply answers one of these, and every request before that one will
     * never be answered any more. A reply that could answer only one of
     * them is that one's; the first request it could answer is settled
     * whichever it answers. A request stays here until a reply settles
     * it, however late that reply is. */
    modbus_owed_reply_t owed[MODBUS_OWED_REPLIES];
    int owed_count;
    /* Bytes came that no reply of ours explains, and whatever follows them
     * up to the next request is dropped. */
    int out_of_step;
    /* When the last whole reply came (the connection's start before the
     * first), on the monotonic clock, and how long requests have waited
     * for replies since then. */
    int64_t last_reply_ns;
    int64_t silence_ns;
    int64_t silence_limit_ns; /* 0: none; kept across connections */
    double follow_factor;     /* 0: none; kept across connections */
    /* For each slave address, the longest one of its replies has taken
     * from its request. */
    int64_t slowest_ns[256];
    /* The receive time-out last set on the socket s (the TCP backends wait
     * in the receive itself), so that it is set again only when it
     * changes; timeout_known is 0 until it is set once. */
    int timeout_known;
    int socket_blocks; /* s blocks, so that a receive time-out applies */
    struct timeval socket_timeout;
    /* A master's received bytes that are no whole reply yet, kept from one
     * request to the next: a reply cut short by a time-out is finished by
     * the bytes that come later, and never read as the start of another. */
    uint8_t received[MODBUS_RECEIVE_BUFFER_SIZE];
    int received_length;
};

/* Connection parameters of a context made by modbus_new_tcp. */
typedef struct modbus_tcp
{
    int port;
    char ip[16];
} modbus_tcp_t;

/* ... and of one made by modbus_new_tcp_pi. */
typedef struct modbus_tcp_pi
{
    char node[1025];
    char service[32];
} modbus_tcp_pi_t;

extern const modbus_backend_t modbus_tcp_backend;
extern const modbus_backend_t modbus_tcp_pi_backend;

/* Every request, reply and received message fits in this many bytes. */
#define MODBUS_MSG_BUFFER_SIZE MODBUS_MAX_ADU_LENGTH

/* Gives a new context its defaults: slave 255, no socket, no debug, no
 * recovery, half a second for both time-outs. */
void modbus_init_common(modbus_t* ctx);

/* Forgets what was known of the connection: called whenever the socket is
 * made, closed or replaced. */
void modbus_reset_link_state(modbus_t* ctx);

/* After a reply that failed its checks, with protocol recovery: waits the
 * response time-out, then discards what has arrived. errno is kept. */
void modbus_recover_protocol(modbus_t* ctx);

/* Sends a request or a reply: the backend adds its checksum, so msg must
 * have room for it. Returns the bytes sent or -1. */
int modbus_send_msg(modbus_t* ctx, uint8_t* msg, int msg_length);

#ifdef __cplusplus
}
#endif

#endif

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

/* Shapes of failed requests a master keeps track of (see stale below). */
#define MODBUS_STALE_SHAPES 8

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

    /* Requests of this master whose exchange failed while a reply could
     * still come (a time-out, a reply refused): RTU frames carry no
     * transaction id, so a late reply is known only by its slave, its
     * function and its length. Each distinct shape is kept with the number
     * of replies of that shape still possibly on their way. Slaves answer
     * in order, so once a reply is taken as the answer to a later request,
     * none of these can come any more and all are forgotten. More shapes
     * than there is room for: stale_overflow, and any reply may be late. */
    struct
    {
        uint8_t slave;
        uint8_t function;
        int length; /* of a normal reply; -1 when the request does not tell */
        int count;
    } stale[MODBUS_STALE_SHAPES];
    int stale_shapes;
    int stale_overflow;
    /* The receive time-out last set on the socket s (the TCP backends wait
     * in the receive itself), so that it is set again only when it
     * changes; timeout_known is 0 until it is set once. */
    int timeout_known;
    int socket_blocks; /* s blocks, so that a receive time-out applies */
    struct timeval socket_timeout;
    /* A master's received bytes: a reply, and what came behind it. */
    uint8_t received[MODBUS_RECEIVE_BUFFER_SIZE];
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

/* The two TCP backends. Both carry RTU frames over the connection (slave,
 * function, data, CRC-16 low byte first); they differ only in how they find
 * their peer: a dotted IPv4 address and a port, or a node and a service
 * resolved by name. */
#define _GNU_SOURCE

#include "modbus.h"
#include "modbus-private.h"

#include "quorvel.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

/* The RTU header is just the slave byte, so the function code is at index 1. */
#define RTU_HEADER_LENGTH 1
#define RTU_CHECKSUM_LENGTH 2
#define RTU_MAX_ADU_LENGTH 256
/* tcp_flush discards received bytes in chunks of this size. */
#define FLUSH_CHUNK 260

/* The socket layer is asked for version 2.2 (major in the low byte). */
#define SOCKET_LAYER_VERSION 0x0202u

/* Runs before every connect and listen. A nonzero start-up result is printed and becomes EIO; the
   version granted is not checked. */
static int start_socket_layer(void)
{
    uint16_t granted = 0;
    const int failure = quorvel_socket_startup(SOCKET_LAYER_VERSION, &granted);
    if (failure != 0)
    {
        fprintf(stderr, "WSAStartup() returned error code %d\n", failure);
        errno = EIO;
        return -1;
    }
    return 0;
}

/* RTU framing, shared by both backends. */

static int rtu_set_slave(modbus_t* ctx, int slave)
{
    /* The slave address must fit the single slave byte of an RTU frame. */
    if (slave < 0 || slave > 255)
    {
        errno = EINVAL;
        return -1;
    }
    ctx->slave = slave;
    return 0;
}

/* Six bytes: slave, function, address high and low, count high and low. Slave 1, function 3,
   address 0x0010 and count 2 give 01 03 00 10 00 02. */
static int rtu_build_request_basis(modbus_t* ctx, int function, int addr, int nb, uint8_t* req)
{
    req[0] = (uint8_t)ctx->slave;
    req[1] = (uint8_t)function;
    req[2] = (uint8_t)(addr >> 8);
    req[3] = (uint8_t)(addr & 0xFF);
    req[4] = (uint8_t)(nb >> 8);
    req[5] = (uint8_t)(nb & 0xFF);
    return 6;
}

/* The RTU reply head is two bytes; there is no transaction id to copy from head->t_id. */
static int rtu_build_response_basis(const modbus_reply_head_t* head, uint8_t* rsp)
{
    rsp[0] = (uint8_t)head->slave;
    rsp[1] = (uint8_t)head->function;
    return 2;
}

/* Leaves only slave, function and data counted in req_length, so the reply code never sees the
   CRC. */
static int rtu_prepare_response_tid(const uint8_t* req, int* req_length)
{
    (void)req;
    *req_length -= RTU_CHECKSUM_LENGTH;
    /* RTU frames carry no transaction id. */
    return 0;
}

/* req must have 2 spare bytes after req_length; the CRC is appended low byte first and the new
   length returned. */
static int rtu_send_msg_pre(uint8_t* req, int req_length)
{
    const uint16_t crc = quorvel_crc16(req, (uint16_t)req_length);
    req[req_length++] = (uint8_t)(crc & 0xFF);
    req[req_length++] = (uint8_t)(crc >> 8);
    return req_length;
}

/* Returns msg_length on success. A message too short to hold a CRC fails with EMBBADDATA at once. */
static int rtu_check_integrity(modbus_t* ctx, uint8_t* msg, int msg_length)
{
    if (msg_length < RTU_CHECKSUM_LENGTH)
    {
        errno = EMBBADDATA;
        return -1;
    }
    const uint16_t computed = quorvel_crc16(msg, (uint16_t)(msg_length - RTU_CHECKSUM_LENGTH));
    /* The CRC travels low byte first, as rtu_send_msg_pre writes it. */
    const uint16_t received = (uint16_t)(msg[msg_length - 2] | (msg[msg_length - 1] << 8));
    if (computed != received)
    {
        if (ctx->debug)
            fprintf(stderr, "ERROR CRC received 0x%0X != CRC calculated 0x%0X\n", received, computed);
        errno = EMBBADCRC;
        /* Protocol recovery runs before returning -1; per its declaration it keeps errno, so the
           caller still sees EMBBADCRC. */
        modbus_recover_protocol(ctx);
        return -1;
    }
    return msg_length;
}

/* Returns 0 when the reply comes from the slave that was asked and carries either its function or
   that function's exception code. */
static int rtu_pre_check_confirmation(modbus_t* ctx, const uint8_t* req, const uint8_t* rsp, int rsp_length)
{
    (void)rsp_length;
    /* An exception reply answers the request as well: its function is the
     * request's plus 0x80, and its code must reach the caller. */
    const int exception_function = req[1] < 0x80 ? req[1] + 0x80 : -1;
    /* A request function of 3 accepts a reply of 3 or 0x83; a request function already at 0x80 or
       above has no exception form and must match exactly. */
    if (rsp[0] != req[0] || (rsp[1] != req[1] && rsp[1] != exception_function))
    {
        if (ctx->debug)
            fprintf(stderr, "Invalid TID received 0x%X (not 0x%X)\n", (rsp[0] << 8) | rsp[1],
                    (req[0] << 8) | req[1]);
        errno = EMBBADDATA;
        return -1;
    }
    return 0;
}

/* The connection, shared by both backends. */

static ssize_t tcp_send(modbus_t* ctx, const uint8_t* req, int req_length)
{
    /* A slave that has gone must give an error here, never a signal. */
    return send(ctx->s, req, (size_t)req_length, MSG_NOSIGNAL);
}

/* Converts the wait to poll's milliseconds: NULL becomes -1 (no limit), negative fields become 0,
   microseconds round up so 0 s and 1500 µs give 2 ms, and very long waits are capped at INT_MAX. */
static int timeout_milliseconds(const struct timeval* timeout)
{
    if (timeout == NULL)
        return -1;
    if (timeout->tv_sec < 0 || timeout->tv_usec < 0)
        return 0;
    const long long milliseconds = (long long)timeout->tv_sec * 1000LL + (timeout->tv_usec + 999) / 1000;
    return milliseconds > 0x7FFFFFFF ? 0x7FFFFFFF : (int)milliseconds;
}

/* Returns poll's count of ready descriptors, or -1 with ETIMEDOUT when nothing arrived in time.
   length_to_read is ignored. */
static int tcp_select(modbus_t* ctx, const struct timeval* timeout, int length_to_read)
{
    (void)length_to_read;
    if (ctx->s < 0)
    {
        errno = EBADF;
        return -1;
    }
    const int milliseconds = timeout_milliseconds(timeout);
    for (;;)
    {
        struct pollfd watched = {ctx->s, POLLIN, 0};
        const int ready = poll(&watched, 1, milliseconds);
        /* An interrupted poll is retried with the whole wait again, not the time that was left. */
        if (ready == -1 && errno == EINTR)
        {
            if (ctx->debug)
                fprintf(stderr, "A non blocked signal was caught\n");
            continue;
        }
        if (ready == 0)
        {
            errno = ETIMEDOUT;
            return -1;
        }
        return ready;
    }
}

/* A zero or negative wait means "do not wait"; NULL means the opposite, no limit. */
static int is_zero_wait(const struct timeval* timeout)
{
    return timeout != NULL && (timeout->tv_sec < 0 || timeout->tv_usec < 0 ||
                               (timeout->tv_sec == 0 && timeout->tv_usec == 0));
}

/* A receive that takes only what has come already. */
static ssize_t receive_without_waiting(modbus_t* ctx, uint8_t* rsp, int rsp_length)
{
    /* Returns 0 when the peer has closed the connection. */
    ssize_t received;
    do
        received = recv(ctx->s, rsp, (size_t)rsp_length, MSG_DONTWAIT);
    while (received == -1 && errno == EINTR);
    /* "Nothing there yet" is reported as ETIMEDOUT, the same errno as an expired wait, so callers
       handle both alike. */
    if (received == -1 && (errno == EAGAIN || errno == EWOULDBLOCK))
        errno = ETIMEDOUT;
    return received;
}

/* Makes the socket's own receive time-out the wait asked for (none: NULL),
 * with a system call only when it differs from the one set before. 0 when
 * a blocking receive now waits as asked; -1 when the socket does not block
 * (one handed over by modbus_set_socket may not) or takes no time-out, and
 * the wait has to be made by polling. */
static int set_receive_timeout(modbus_t* ctx, const struct timeval* timeout)
{
    /* Normalizes the microseconds: 0 s and 2500000 µs become 2 s and 500000 µs. */
    struct timeval wanted = {0, 0}; /* on the socket, zero means no limit */
    if (timeout != NULL)
    {
        wanted.tv_sec = timeout->tv_sec + timeout->tv_usec / 1000000;
        wanted.tv_usec = timeout->tv_usec % 1000000;
    }
    /* The cached answer avoids a system call on each receive; it stays valid until
       modbus_reset_link_state clears timeout_known. */
    if (ctx->timeout_known)
    {
        if (!ctx->socket_blocks)
            return -1;
        if (ctx->socket_timeout.tv_sec == wanted.tv_sec && ctx->socket_timeout.tv_usec == wanted.tv_usec)
            return 0;
    }
    else
    {
        /* Looked up once per socket. A failing fcntl is treated like a non-blocking socket, so
           receives fall back to polling. */
        const int flags = fcntl(ctx->s, F_GETFL);
        ctx->socket_blocks = flags != -1 && !(flags & O_NONBLOCK);
        ctx->timeout_known = 1;
        if (!ctx->socket_blocks)
            return -1;
    }
    /* If the option is refused, the socket is marked as not blocking so later calls poll at once
       instead of trying setsockopt again. */
    if (setsockopt(ctx->s, SOL_SOCKET, SO_RCVTIMEO, &wanted, sizeof wanted) == -1)
    {
        ctx->socket_blocks = 0;
        return -1;
    }
    ctx->socket_timeout = wanted;
    return 0;
}

/* The wait is the receive's own: the socket carries the time-out, so a
 * reply that has come, or comes in time, costs this one system call. */
static ssize_t tcp_recv(modbus_t* ctx, uint8_t* rsp, int rsp_length, const struct timeval* timeout)
{
    if (ctx->s < 0)
    {
        errno = EBADF;
        return -1;
    }
    /* A zero wait is a single non-blocking receive, whatever mode the socket is in. */
    if (is_zero_wait(timeout))
        return receive_without_waiting(ctx, rsp, rsp_length);

    /* Fallback when the socket cannot carry the time-out: poll, then take what has come without
       blocking. If poll said readable but nothing could be read, the loop waits again with the
       full time-out. */
    if (set_receive_timeout(ctx, timeout) == -1)
    {
        for (;;)
        {
            if (tcp_select(ctx, timeout, rsp_length) == -1)
                return -1;
            const ssize_t received = receive_without_waiting(ctx, rsp, rsp_length);
            if (received != -1 || errno != ETIMEDOUT)
                return received;
        }
    }

    /* Here the socket's receive time-out bounds the wait. An interrupted receive starts the whole
       time-out over. */
    for (;;)
    {
        const ssize_t received = recv(ctx->s, rsp, (size_t)rsp_length, 0);
        if (received != -1)
            return received;
        if (errno == EINTR)
        {
            if (ctx->debug)
                fprintf(stderr, "A non blocked signal was caught\n");
            continue;
        }
        /* A receive time-out on the socket shows up as EAGAIN or EWOULDBLOCK and is reported as
           ETIMEDOUT. */
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            errno = ETIMEDOUT;
        return -1;
    }
}

/* The link state is forgotten even when there is no socket, so a closed context always starts
   clean. */
static void tcp_close(modbus_t* ctx)
{
    modbus_reset_link_state(ctx);
    if (ctx->s == -1)
        return;
    shutdown(ctx->s, SHUT_RDWR);
    close(ctx->s);
    ctx->s = -1;
}

/* Discards whatever has already arrived, without waiting. Returns the number of bytes dropped, or
   -1 if a receive fails. */
static int tcp_flush(modbus_t* ctx)
{
    int total = 0;
    ssize_t received;
    do
    {
        received = 0;
        struct pollfd watched = {ctx->s, POLLIN, 0};
        if (poll(&watched, 1, 0) == 1)
        {
            uint8_t discarded[FLUSH_CHUNK];
            received = recv(ctx->s, discarded, sizeof discarded, MSG_DONTWAIT);
            if (received == -1)
                return -1;
            total += (int)received;
        }
    } while (received == FLUSH_CHUNK);
    return total;
}

/* Answers every slave address: modbus_reply never drops a request on these backends. */
static int tcp_filter_request(modbus_t* ctx, int slave)
{
    (void)ctx;
    (void)slave;
    return 0;
}

/* Disables Nagle's algorithm, so small frames go out at once instead of being held for coalescing. */
static int set_no_delay(int s)
{
    int option = 1;
    return setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &option, sizeof option);
}

/* close may change errno; this keeps the errno of the call that failed for the caller. */
static void close_keeping_errno(int s)
{
    const int reason = errno;
    close(s);
    errno = reason;
}

static int tcp_connect(modbus_t* ctx)
{
    const modbus_tcp_t* tcp = (const modbus_tcp_t*)ctx->backend_data;
    if (start_socket_layer() == -1)
        return -1;

    /* SOCK_CLOEXEC keeps the socket from leaking into child programs started with exec. */
    ctx->s = socket(PF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (ctx->s == -1)
        return -1;
    if (set_no_delay(ctx->s) == -1)
    {
        close_keeping_errno(ctx->s);
        ctx->s = -1;
        return -1;
    }
    if (ctx->debug)
        printf("Connecting to %s\n", tcp->ip);

    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    /* Only the low 16 bits of the port are used: 70000 becomes 4464. */
    address.sin_port = htons((uint16_t)(tcp->port & 0xFFFF));
    /* Accepts only a numeric IPv4 address; anything else closes the new socket and fails with
       EINVAL. */
    if (inet_pton(AF_INET, tcp->ip, &address.sin_addr) != 1)
    {
        close(ctx->s);
        ctx->s = -1;
        errno = EINVAL;
        return -1;
    }
    /* A blocking connect: it returns once the connection is made or has failed. */
    if (connect(ctx->s, (const struct sockaddr*)&address, sizeof address) == -1)
    {
        close_keeping_errno(ctx->s);
        ctx->s = -1;
        return -1;
    }
    return 0;
}

static int tcp_pi_connect(modbus_t* ctx)
{
    const modbus_tcp_pi_t* pi = (const modbus_tcp_pi_t*)ctx->backend_data;
    if (start_socket_layer() == -1)
        return -1;

    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    struct addrinfo* addresses = NULL;
    /* On failure this returns getaddrinfo's own nonzero code instead of -1, and no socket is
       opened. */
    const int resolved = getaddrinfo(pi->node, pi->service, &hints, &addresses);
    if (resolved != 0)
    {
        if (ctx->debug)
            fprintf(stderr, "Error returned by getaddrinfo: %s\n", gai_strerror(resolved));
        return resolved;
    }

    int connected = -1;
    /* Candidates are tried in the resolver's order; the first that connects is kept and the rest
       are never tried. */
    for (const struct addrinfo* candidate = addresses; candidate != NULL; candidate = candidate->ai_next)
    {
        const int s = socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC, candidate->ai_protocol);
        if (s == -1)
            continue;
        /* No-delay is set only for IPv4 candidates, and a failure to set it is ignored. */
        if (candidate->ai_family == AF_INET)
            set_no_delay(s);
        if (ctx->debug)
            printf("Connecting to [%s]:%s\n", pi->node, pi->service);
        if (connect(s, candidate->ai_addr, candidate->ai_addrlen) == 0)
        {
            connected = s;
            break;
        }
        close_keeping_errno(s);
    }
    freeaddrinfo(addresses);
    /* -1 when no candidate connected; errno is then the one from the last socket or connect that
       failed. */
    ctx->s = connected;
    return connected == -1 ? -1 : 0;
}

/* Both backends frame the same RTU messages over a TCP connection; only the
 * way they connect differs. */
#define RTU_OVER_TCP_BACKEND(connect_operation)                                                                        \
    {                                                                                                                  \
        MODBUS_BACKEND_TYPE_TCP, RTU_HEADER_LENGTH, RTU_CHECKSUM_LENGTH, RTU_MAX_ADU_LENGTH, rtu_set_slave,            \
            rtu_build_request_basis, rtu_build_response_basis, rtu_prepare_response_tid, rtu_send_msg_pre, tcp_send,   \
            tcp_recv, rtu_check_integrity, rtu_pre_check_confirmation, connect_operation, tcp_close, tcp_flush,        \
            tcp_select, tcp_filter_request,                                                                            \
    }

/* Both tables share every RTU and TCP operation; modbus_tcp_listen and modbus_tcp_pi_listen tell
   contexts apart by comparing with these addresses. */
const modbus_backend_t modbus_tcp_backend = RTU_OVER_TCP_BACKEND(tcp_connect);
const modbus_backend_t modbus_tcp_pi_backend = RTU_OVER_TCP_BACKEND(tcp_pi_connect);

/* Contexts. */

static modbus_t* new_context(const modbus_backend_t* backend, size_t data_size)
{
    /* Defaults come from modbus_init_common. The backend data is zeroed by calloc, so its text
       fields start empty. */
    modbus_t* ctx = (modbus_t*)malloc(sizeof *ctx);
    if (ctx == NULL)
        return NULL;
    modbus_init_common(ctx);
    ctx->backend = backend;
    ctx->backend_data = calloc(1, data_size);
    if (ctx->backend_data == NULL)
    {
        free(ctx);
        errno = ENOMEM;
        return NULL;
    }
    return ctx;
}

/* Refuses an empty text or one longer than the field holds, with its line
 * on the error stream; 0 when the text fits. */
static int check_text(const char* text, size_t capacity, const char* empty_line, const char* truncated_line)
{
    /* A NULL or empty text is refused. strnlen reaching capacity leaves no room for the NUL: with
       ip's 16 bytes, a 15-character address fits and a 16-character one does not. */
    if (text == NULL || text[0] == '\0')
    {
        fputs(empty_line, stderr);
        errno = EINVAL;
        return -1;
    }
    if (strnlen(text, capacity) >= capacity)
    {
        fputs(truncated_line, stderr);
        errno = EINVAL;
        return -1;
    }
    return 0;
}

modbus_t* modbus_new_tcp(const char* ip, int port)
{
    /* sizeof only reads the member's type, so the null pointer is never dereferenced. */
    if (check_text(ip, sizeof(((modbus_tcp_t*)0)->ip), "The IP string is empty\n",
                   "The IP string has been truncated\n") == -1)
        return NULL;
    modbus_t* ctx = new_context(&modbus_tcp_backend, sizeof(modbus_tcp_t));
    if (ctx == NULL)
        return NULL;
    modbus_tcp_t* tcp = (modbus_tcp_t*)ctx->backend_data;
    /* The port is stored unchecked; it is cut to 16 bits when connecting or listening. */
    tcp->port = port;
    strcpy(tcp->ip, ip); /* length checked above */
    return ctx;
}

modbus_t* modbus_new_tcp_pi(const char* node, const char* service)
{
    if (check_text(node, sizeof(((modbus_tcp_pi_t*)0)->node), "The node string is empty\n",
                   "The node string has been truncated\n") == -1 ||
        check_text(service, sizeof(((modbus_tcp_pi_t*)0)->service), "The service string is empty\n",
                   "The service string has been truncated\n") == -1)
        return NULL;
    modbus_t* ctx = new_context(&modbus_tcp_pi_backend, sizeof(modbus_tcp_pi_t));
    if (ctx == NULL)
        return NULL;
    modbus_tcp_pi_t* pi = (modbus_tcp_pi_t*)ctx->backend_data;
    strcpy(pi->node, node);       /* length checked above */
    strcpy(pi->service, service); /* length checked above */
    return ctx;
}

/* Server side. */

static void debug_step_failure(const modbus_t* ctx, const char* step)
{
    /* fprintf may change errno, so it is saved and put back for the caller. */
    if (ctx->debug)
    {
        const int reason = errno;
        fprintf(stderr, "%s: %s\n", step, strerror(reason));
        errno = reason;
    }
}

/* A listening socket on the address, or -1 with the failing step printed in
 * debug. */
static int listen_on(const modbus_t* ctx, int family, const struct sockaddr* address, socklen_t length,
                     int nb_connection)
{
    const int s = socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (s == -1)
    {
        debug_step_failure(ctx, "socket");
        return -1;
    }
    int enable = 1;
    const char* failed = NULL;
    /* SO_REUSEADDR lets a restarted server bind the port again while old connections still linger. */
    if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &enable, sizeof enable) == -1)
        failed = "setsockopt";
    else if (bind(s, address, length) == -1)
        failed = "bind";
    else if (listen(s, nb_connection) == -1)
        failed = "listen";
    /* The first step that fails is named in debug, and the socket is closed without losing that
       step's errno. */
    if (failed != NULL)
    {
        debug_step_failure(ctx, failed);
        close_keeping_errno(s);
        return -1;
    }
    return s;
}

int modbus_tcp_listen(modbus_t* ctx, int nb_connection)
{
    /* Only contexts made by modbus_new_tcp are accepted, told apart by their backend table's
       address. */
    if (ctx == NULL || ctx->backend != &modbus_tcp_backend)
    {
        errno = EINVAL;
        return -1;
    }
    const modbus_tcp_t* tcp = (const modbus_tcp_t*)ctx->backend_data;
    if (start_socket_layer() == -1)
        return -1;

    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16_t)(tcp->port & 0xFFFF));
    /* Listens on every local IPv4 address; the stored ip text is not used here. */
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    return listen_on(ctx, AF_INET, (const struct sockaddr*)&address, sizeof address, nb_connection);
}

int modbus_tcp_pi_listen(modbus_t* ctx, int nb_connection)
{
    if (ctx == NULL || ctx->backend != &modbus_tcp_pi_backend)
    {
        errno = EINVAL;
        return -1;
    }
    const modbus_tcp_pi_t* pi = (const modbus_tcp_pi_t*)ctx->backend_data;
    if (start_socket_layer() == -1)
        return -1;

    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    /* With AI_PASSIVE and a NULL node the resolver gives wildcard addresses. An empty service
       falls back to port 502. */
    hints.ai_flags = AI_PASSIVE;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    struct addrinfo* addresses = NULL;
    const int resolved = getaddrinfo(pi->node[0] != '\0' ? pi->node : NULL,
                                     pi->service[0] != '\0' ? pi->service : "502", &hints, &addresses);
    if (resolved != 0)
    {
        if (ctx->debug)
            fprintf(stderr, "Error returned by getaddrinfo: %s\n", gai_strerror(resolved));
        /* Only EAI_SYSTEM keeps the errno set by the system; any other resolver error becomes
           EADDRNOTAVAIL. */
        errno = resolved == EAI_SYSTEM ? errno : EADDRNOTAVAIL;
        return -1;
    }

    int listening = -1;
    /* Stops at the first address that listens; a failure leaves -1 with the last failing step's
       errno. */
    for (const struct addrinfo* candidate = addresses; candidate != NULL && listening == -1;
         candidate = candidate->ai_next)
        listening = listen_on(ctx, candidate->ai_family, candidate->ai_addr, candidate->ai_addrlen, nb_connection);
    freeaddrinfo(addresses);
    return listening;
}

/* Accepts one connection into the context. A failed accept closes the
 * listening socket and marks it as gone with -1, the value no socket can
 * have. */
static int accept_into(modbus_t* ctx, int* s, struct sockaddr* address, socklen_t length)
{
    if (ctx == NULL || s == NULL)
    {
        errno = EINVAL;
        return -1;
    }
    /* Reset before accepting, so a new connection never inherits owed replies, buffered bytes or
       the cached time-out of the last one. */
    modbus_reset_link_state(ctx);
    /* length is a local copy, so the address size accept4 writes back goes nowhere else. */
    ctx->s = accept4(*s, address, &length, SOCK_CLOEXEC);
    /* After a failed accept the caller's listening socket is closed and *s is -1, so it has to
       listen again before accepting more. */
    if (ctx->s == -1)
    {
        close_keeping_errno(*s);
        *s = -1;
    }
    return ctx->s;
}

/* The peer address is filled in only for the debug line below. */
int modbus_tcp_accept(modbus_t* ctx, int* s)
{
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    if (accept_into(ctx, s, (struct sockaddr*)&address, sizeof address) == -1)
        return -1;
    if (ctx->debug)
    {
        /* Stays empty if inet_ntop fails, so the line still prints. */
        char text[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
        printf("The client connection from %s is accepted\n", text);
    }
    return ctx->s;
}

int modbus_tcp_pi_accept(modbus_t* ctx, int* s)
{
    /* Large enough for any address family the resolver may have listened on; its contents are not
       used. */
    struct sockaddr_storage address;
    if (accept_into(ctx, s, (struct sockaddr*)&address, sizeof address) == -1)
        return -1;
    if (ctx->debug)
        printf("The client connection is accepted.\n");
    return ctx->s;
}

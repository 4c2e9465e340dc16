/* Thin wrappers over the system's TCP sockets. Every failure of a system call
 * is recorded in the last error (number and text) before the wrapper returns. */
#define _POSIX_C_SOURCE 200809L

#include "quorvel.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

/* The version word asks for 2.2: major in the low byte, minor in the high. */
#define QUORVEL_SOCKET_VERSION 0x0202u

#ifndef MSG_NOSIGNAL
#define MSG_NOSIGNAL 0
#endif

static uint8_t connect_timeout = 5;
static uint8_t recv_timeout = 10;

/* There is no socket library to load here; the one thing to arrange is that
 * writing to a connection the module has dropped reports an error instead of
 * ending the program. */
static int platform_startup(uint16_t requested, uint16_t* granted)
{
    (void)requested;
    if (signal(SIGPIPE, SIG_IGN) == SIG_ERR)
        return errno;
    *granted = QUORVEL_SOCKET_VERSION;
    return 0;
}

static quorvel_startup_fn socket_startup = platform_startup;

static void record_system_error(int systemError)
{
    quorvel_record_system_error(systemError);
}

static int seconds_to_milliseconds(uint8_t seconds)
{
    return (int)seconds * 1000;
}

void quorvel_set_connect_timeout(int seconds)
{
    connect_timeout = (uint8_t)(seconds & 0xFF);
}

void quorvel_set_recv_timeout(int seconds)
{
    recv_timeout = (uint8_t)(seconds & 0xFF);
}

uint8_t quorvel_get_connect_timeout(void)
{
    return connect_timeout;
}

uint8_t quorvel_get_recv_timeout(void)
{
    return recv_timeout;
}

void quorvel_set_startup_function(quorvel_startup_fn startup)
{
    socket_startup = startup != NULL ? startup : platform_startup;
}

int quorvel_socket_startup(uint16_t requested, uint16_t* granted)
{
    uint16_t ignored = 0;
    return socket_startup(requested, granted != NULL ? granted : &ignored);
}

bool quorvel_winsock_init(void)
{
    uint16_t granted = 0;
    if (socket_startup(QUORVEL_SOCKET_VERSION, &granted) != 0)
    {
        quorvel_set_error(QUORVEL_ERR_WINSOCK_INIT);
        quorvel_perror("The Winsock dll not found!\n");
        return false;
    }
    if (granted != QUORVEL_SOCKET_VERSION)
    {
        char prefix[QUORVEL_ERROR_TEXT_SIZE];
        memset(prefix, 0, sizeof prefix);
        snprintf(prefix, sizeof prefix, "The dll do not support the Winsock version %u.%u!",
                 (unsigned)(granted & 0xFFu), (unsigned)(granted >> 8));
        quorvel_set_error(QUORVEL_ERR_WINSOCK_INIT);
        quorvel_perror(prefix);
        quorvel_winsock_cleanup();
        return false;
    }
    return true;
}

int quorvel_winsock_cleanup(void)
{
    /* Nothing was loaded, so there is nothing to release. */
    return 0;
}

int quorvel_socket(int family, int type, int protocol)
{
    const int handle = socket(family, type, protocol);
    if (handle < 0)
    {
        record_system_error(errno);
        return -1;
    }
    return handle;
}

bool quorvel_set_blocking(int socket, bool blocking)
{
    const int flags = fcntl(socket, F_GETFL);
    if (flags < 0)
    {
        record_system_error(errno);
        return false;
    }
    const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    if (wanted != flags && fcntl(socket, F_SETFL, wanted) < 0)
    {
        record_system_error(errno);
        return false;
    }
    return true;
}

/* Waits for one of the poll events; returns poll's result and keeps its
 * error number in errno. */
static int wait_for(int socket, short events, uint8_t seconds)
{
    struct pollfd watched;
    watched.fd = socket;
    watched.events = events;
    watched.revents = 0;
    return poll(&watched, 1, seconds_to_milliseconds(seconds));
}

int quorvel_connect_timeout(int socket, const struct sockaddr_in* address)
{
    if (address == NULL)
    {
        record_system_error(EINVAL);
        return -1;
    }
    if (!quorvel_set_blocking(socket, false))
        return -1;

    if (connect(socket, (const struct sockaddr*)address, sizeof *address) == 0)
        return quorvel_set_blocking(socket, true) ? 1 : -1;

    const int connectError = errno;
    /* A non-blocking connect interrupted by a signal goes on by itself, just
     * like one reported as in progress. */
    if (connectError != EINPROGRESS && connectError != EWOULDBLOCK && connectError != EAGAIN
        && connectError != EINTR)
    {
        /* Back to blocking first, so that the connect's reason is what stays. */
        quorvel_set_blocking(socket, true);
        record_system_error(connectError);
        return -1;
    }

    const int ready = wait_for(socket, POLLOUT, connect_timeout);
    if (ready < 0 && errno != EINTR)
    {
        record_system_error(errno);
        return -1;
    }
    if (ready <= 0)
    {
        quorvel_set_blocking(socket, true);
        quorvel_set_error(QUORVEL_ERR_CONNECT_TIMEOUT);
        return -1;
    }

    int pendingError = 0;
    socklen_t pendingSize = sizeof pendingError;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &pendingError, &pendingSize) < 0)
    {
        record_system_error(errno);
        return -1;
    }
    /* A reset is told only on a connection that was made: a peer that
     * accepts and drops it at once can do so before we look, and that is a
     * connection ended, as the first receive tells (a refusal is
     * ECONNREFUSED). */
    if (pendingError != 0 && pendingError != ECONNRESET && pendingError != EPIPE)
    {
        record_system_error(pendingError);
        return -1;
    }
    return quorvel_set_blocking(socket, true) ? 1 : -1;
}

void quorvel_make_address(struct sockaddr_in* address, const char* ip, uint16_t port)
{
    if (address == NULL)
        return;
    memset(address, 0, sizeof *address);
    address->sin_family = AF_INET;
    address->sin_port = htons(port);
    if (ip == NULL || ip[0] == '\0')
        address->sin_addr.s_addr = htonl(INADDR_ANY);
    else
        address->sin_addr.s_addr = inet_addr(ip);
}

/* One receive; the socket is closed when the connection is over for us, and
 * the caller's handle forgets it at once. */
static int receive_once(int* socket, char* buffer, int size)
{
    ssize_t received;
    do
        received = recv(*socket, buffer, (size_t)size, 0);
    while (received < 0 && errno == EINTR);

    if (received < 0)
    {
        record_system_error(errno);
        close(*socket);
        *socket = -1;
        return -1;
    }
    if (received == 0)
    {
        close(*socket);
        *socket = -1;
        return 0;
    }
    return (int)received;
}

int quorvel_recv(int socket, char* buffer, int size)
{
    if (size < 0)
    {
        record_system_error(EINVAL);
        return -1;
    }
    return receive_once(&socket, buffer, size);
}

int quorvel_recv_timeout(int socket, char* buffer, int size)
{
    return quorvel_recv_timeout_tracked(&socket, buffer, size);
}

int quorvel_recv_timeout_tracked(int* socket, char* buffer, int size)
{
    if (socket == NULL || size < 0)
    {
        record_system_error(EINVAL);
        return -1;
    }
    if (buffer != NULL)
        memset(buffer, 0, (size_t)size);

    const int ready = wait_for(*socket, POLLIN, recv_timeout);
    if (ready < 0)
    {
        const int waitError = errno;
        if (waitError == EINTR)
            return 0;
        record_system_error(waitError);
        close(*socket);
        *socket = -1;
        return -1;
    }
    if (ready == 0)
    {
        quorvel_set_error(QUORVEL_ERR_RECV_TIMEOUT);
        close(*socket);
        *socket = -1;
        return -1;
    }
    return receive_once(socket, buffer, size);
}

int quorvel_send_all(int socket, const char* data, uint16_t* length)
{
    if (length == NULL)
    {
        record_system_error(EINVAL);
        return -1;
    }
    const uint16_t total = *length;
    uint16_t sent = 0;
    while (sent < total)
    {
        /* A peer that has gone must give an error here, never a signal. */
        const ssize_t chunk = send(socket, data + sent, (size_t)(total - sent), MSG_NOSIGNAL);
        if (chunk < 0)
        {
            const int sendError = errno;
            if (sendError == EINTR)
                continue;
            record_system_error(sendError);
            *length = sent;
            return -1;
        }
        sent = (uint16_t)(sent + chunk);
    }
    *length = sent;
    return 0;
}

bool quorvel_shutdown(int socket)
{
    if (shutdown(socket, SHUT_RDWR) < 0)
    {
        record_system_error(errno);
        return false;
    }
    return true;
}

int quorvel_close(int socket)
{
    const int result = close(socket);
    if (result < 0)
        record_system_error(errno);
    return result;
}

void quorvel_sleep(unsigned milliseconds)
{
    struct timespec remaining;
    remaining.tv_sec = (time_t)(milliseconds / 1000u);
    remaining.tv_nsec = (long)(milliseconds % 1000u) * 1000000L;
    while (nanosleep(&remaining, &remaining) < 0 && errno == EINTR)
    {
    }
}

int quorvel_socket_duplicate(int socket)
{
    const int copy = dup(socket);
    if (copy < 0)
    {
        record_system_error(errno);
        return -1;
    }
    return copy;
}

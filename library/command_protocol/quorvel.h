#ifndef QUORVEL_H
#define QUORVEL_H

/* The module command-protocol library: socket layer, last error, byte order
 * and CRC-16. Plain C, no toolkit. */

#include <netinet/in.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Library error codes; 0 and above are system error numbers. */
enum
{
    QUORVEL_ERR_WINSOCK_INIT = -1,
    QUORVEL_ERR_CONNECT_TIMEOUT = -2,
    QUORVEL_ERR_RECV_TIMEOUT = -3,
    QUORVEL_ERR_DATABLOCK_NOT_ADDED = -4,
    QUORVEL_ERR_DATABLOCK_NOT_FOUND = -5,
    QUORVEL_ERR_ELAB_COMMAND = -6,
    QUORVEL_ERR_VCOM_BAUDRATE = -7,
    QUORVEL_ERR_VCOM_DATA_SIZE = -8,
    QUORVEL_ERR_VCOM_SAVE = -9,
    QUORVEL_ERR_VCOM_PARITY = -10,
    QUORVEL_ERR_ALIAS = -11,
    QUORVEL_ERR_NETWORK_CONFIG = -12,
    QUORVEL_ERR_UART_CONFIG = -13
};

#define QUORVEL_ERROR_TEXT_SIZE 256

/* Last error, shared by all threads. The text quorvel_strerror returns is the
 * calling thread's own copy, valid until that thread's next call. */
int quorvel_get_error(void);
void quorvel_set_error(int code);
void quorvel_set_error_text(const char* text);
void quorvel_format_error(int systemError);
/* quorvel_set_error and quorvel_format_error in one step, so that no other
 * thread's failure can come between the code and its text. */
void quorvel_record_system_error(int systemError);
const char* quorvel_strerror(int code);
void quorvel_perror(const char* prefix);

/* Time-outs in seconds (low 8 bits kept). */
void quorvel_set_connect_timeout(int seconds);
void quorvel_set_recv_timeout(int seconds);
uint8_t quorvel_get_connect_timeout(void);
uint8_t quorvel_get_recv_timeout(void);

/* Socket layer. */
bool quorvel_winsock_init(void);
int quorvel_winsock_cleanup(void);
int quorvel_socket(int family, int type, int protocol);
bool quorvel_set_blocking(int socket, bool blocking);
int quorvel_connect_timeout(int socket, const struct sockaddr_in* address);
void quorvel_make_address(struct sockaddr_in* address, const char* ip, uint16_t port);
int quorvel_recv(int socket, char* buffer, int size);
int quorvel_recv_timeout(int socket, char* buffer, int size);
/* quorvel_recv_timeout on a handle the caller keeps: whenever the socket is
 * closed here, *socket becomes -1. Unlike the plain form's result, this tells
 * an interrupted wait (0, socket open) from an end of stream (0, closed). */
int quorvel_recv_timeout_tracked(int* socket, char* buffer, int size);
int quorvel_send_all(int socket, const char* data, uint16_t* length);
bool quorvel_shutdown(int socket);
int quorvel_close(int socket);
void quorvel_sleep(unsigned milliseconds);

/* A second handle on the same socket. A reader thread works on its own
 * handle, so that the receive wrappers may close it on error or end of
 * stream while the owner's handle stays valid (and its number is not reused)
 * until the owner closes it. Returns -1 on failure, with the error recorded. */
int quorvel_socket_duplicate(int socket);

/* The platform's socket-layer start. It is given the requested version word
 * (major in the low byte, minor in the high byte) and stores the granted one;
 * it returns 0 on success or a system error number. Tests replace it to reach
 * the start-up failures; NULL restores the platform's own. */
typedef int (*quorvel_startup_fn)(uint16_t requested, uint16_t* granted);
void quorvel_set_startup_function(quorvel_startup_fn startup);
/* Runs the installed start-up alone, with no report of its own: for the
 * Modbus library, which starts the socket layer at each connect and reports
 * a failure in its own way. */
int quorvel_socket_startup(uint16_t requested, uint16_t* granted);

/* Byte order and checksum. */
bool quorvel_is_little_endian(void);
uint16_t quorvel_swap16(uint16_t value);
uint32_t quorvel_swap32(uint32_t value);
uint16_t quorvel_crc16(const uint8_t* data, uint16_t length);
/* The same CRC over more bytes than a 16-bit length counts: a message's
 * header and data together may reach 65,544 bytes. */
uint16_t quorvel_crc16_long(const uint8_t* data, size_t length);
uint16_t quorvel_crc16_step(uint8_t byte, bool restart);

#ifdef __cplusplus
}
#endif

#endif

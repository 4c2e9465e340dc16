/* Placeholder so that the program links until the library lands. */
#include "quorvel.h"

#include <string.h>
#include <unistd.h>
#include <sys/socket.h>

/* Every error call here keeps nothing: the code or text given is dropped, the error always reads
   0, strerror always gives an empty string and perror prints nothing. */
int quorvel_get_error(void) { return 0; }
void quorvel_set_error(int code) { (void)code; }
void quorvel_set_error_text(const char* text) { (void)text; }
void quorvel_format_error(int systemError) { (void)systemError; }
const char* quorvel_strerror(int code) { (void)code; return ""; }
void quorvel_perror(const char* prefix) { (void)prefix; }
void quorvel_set_connect_timeout(int seconds) { (void)seconds; }
void quorvel_set_recv_timeout(int seconds) { (void)seconds; }
/* The setters above store nothing, so these always give 5 and 10 seconds, the same values the
   socket wrappers start with. */
uint8_t quorvel_get_connect_timeout(void) { return 5; }
uint8_t quorvel_get_recv_timeout(void) { return 10; }
bool quorvel_winsock_init(void) { return true; }
int quorvel_winsock_cleanup(void) { return 0; }
int quorvel_socket(int family, int type, int protocol) { return socket(family, type, protocol); }
/* None of the calls from here to send_all touch the socket: blocking always succeeds, while
   connect, receive and send always give -1. */
bool quorvel_set_blocking(int s, bool blocking) { (void)s; (void)blocking; return true; }
int quorvel_connect_timeout(int s, const struct sockaddr_in* address) { (void)s; (void)address; return -1; }
/* Only zeroes the record, so the family, port and address all stay 0. */
void quorvel_make_address(struct sockaddr_in* address, const char* ip, uint16_t port) { (void)ip; (void)port; memset(address, 0, sizeof *address); }
int quorvel_recv(int s, char* buffer, int size) { (void)s; (void)buffer; (void)size; return -1; }
int quorvel_recv_timeout(int s, char* buffer, int size) { (void)s; (void)buffer; (void)size; return -1; }
int quorvel_send_all(int s, const char* data, uint16_t* length) { (void)s; (void)data; (void)length; return -1; }
bool quorvel_shutdown(int s) { return shutdown(s, SHUT_RDWR) == 0; }
int quorvel_close(int s) { return close(s); }
/* The argument is turned into microseconds: 250 becomes 250000. */
void quorvel_sleep(unsigned milliseconds) { usleep(milliseconds * 1000u); }
int quorvel_socket_duplicate(int s) { return dup(s); }
void quorvel_set_startup_function(quorvel_startup_fn startup) { (void)startup; }
/* Always reports big-endian storage, whatever the host is. */
bool quorvel_is_little_endian(void) { return false; }
/* For 0x1234, value>>8 gives 0x12 and value<<8 gives 0x123400, cut to 0x3400 by the cast, so the
   result is 0x3412. */
uint16_t quorvel_swap16(uint16_t value) { return (uint16_t)((value >> 8) | (value << 8)); }
uint32_t quorvel_swap32(uint32_t value) { return __builtin_bswap32(value); }
/* Both CRC calls always return 0xFFFF, the CRC's initial value, whatever they are given. */
uint16_t quorvel_crc16(const uint8_t* data, uint16_t length) { (void)data; (void)length; return 0xFFFF; }
uint16_t quorvel_crc16_step(uint8_t byte, bool restart) { (void)byte; (void)restart; return 0xFFFF; }

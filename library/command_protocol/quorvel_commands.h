#ifndef QUORVEL_COMMANDS_H
#define QUORVEL_COMMANDS_H

/* One-shot commands that read or change a module's settings. Each opens a
 * connection of its own, sends one request, waits for the reply, closes the
 * connection and pauses for a second before it returns. Refused input sends
 * nothing and returns at once with the command's own error code. */

#include "quorvel_message.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QUORVEL_TEXT_FIELD_SIZE 33 /* 32 characters and a terminating NUL */

typedef struct
{
    uint8_t nwtype;  /* 0 or 1 */
    uint8_t mac[6];  /* filled by the read command; never sent */
    uint8_t ip[4];   /* in the order sent */
    uint8_t netmask[4];
    uint8_t gw[4];
    char ssid[QUORVEL_TEXT_FIELD_SIZE];
    uint8_t security; /* 0 to 3; 0 means none */
    char pwd[QUORVEL_TEXT_FIELD_SIZE];
} QUORVEL_NETWORK_CONFIG;

typedef struct
{
    uint32_t baudrate;
    uint8_t stopbits; /* 0 to 2 */
    uint8_t parity;   /* 0 to 2 */
} QUORVEL_UART_CONFIG;

typedef struct
{
    char alias[QUORVEL_TEXT_FIELD_SIZE];
    uint8_t infoByte;    /* passed on as received */
    uint16_t infoNumber; /* passed on as received */
    char name[QUORVEL_TEXT_FIELD_SIZE];
} QUORVEL_MODULE_INFO;

/* The module applies what was written when it receives DATABLOCK_SAVE. */
enum
{
    QUORVEL_SAVE_NETWORK = 1,
    QUORVEL_SAVE_UART = 2,
    QUORVEL_SAVE_ALIAS = 4
};

bool quorvel_send_command(QUORVEL_COMMAND_MSG* message, const char* ip, uint16_t port);

bool quorvel_set_network_config(const char* ip, uint16_t port, const QUORVEL_NETWORK_CONFIG* config);
bool quorvel_get_network_config(const char* ip, uint16_t port, QUORVEL_NETWORK_CONFIG* config);
bool quorvel_set_uart_config(const char* ip, uint16_t port, const QUORVEL_UART_CONFIG* config);
bool quorvel_get_uart_config(const char* ip, uint16_t port, QUORVEL_UART_CONFIG* config);
bool quorvel_set_alias(const char* ip, uint16_t port, const char* alias);
bool quorvel_get_module_info(const char* ip, uint16_t port, QUORVEL_MODULE_INFO* info);

#ifdef __cplusplus
}
#endif

#endif

/* The one-shot configuration commands. */
#include "quorvel_commands.h"
#include "quorvel_exchange.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>

/* The pause follows every command, whether it succeeds or fails, including when no socket can be
   made. */
#define COMMAND_PAUSE_MS 1000u
#define TEXT_BLOCK_SIZE 32
#define INFO_ALIAS_OFFSET 0
/* The info block is laid out as alias at 0 to 31, one byte at 32, name at 33 to 64 and a two-byte
   number at 65 and 66: 32 + 1 + 32 + 2 = 67. */
#define INFO_BYTE_OFFSET 32
#define INFO_NAME_OFFSET 33
#define INFO_NUMBER_OFFSET 65
#define INFO_BLOCK_SIZE 67

/* The message stays owned by the caller in every case. The exchange runs only when the connect
   returns exactly 1, and it is given the socket's address so that it can mark the socket -1 when
   it closes it. */
bool quorvel_send_command(QUORVEL_COMMAND_MSG* message, const char* ip, uint16_t port)
{
    int socket = quorvel_socket(AF_INET, SOCK_STREAM, 0);
    if (socket == -1)
    {
        quorvel_sleep(COMMAND_PAUSE_MS);
        return false;
    }
    struct sockaddr_in address;
    quorvel_make_address(&address, ip, port);
    const bool done = quorvel_connect_timeout(socket, &address) == 1 && quorvel_msg_exchange(message, &socket);
    /* A failed receive has closed it already. */
    if (socket != -1)
        quorvel_close(socket);
    quorvel_sleep(COMMAND_PAUSE_MS);
    return done;
}

/* Every character up to the NUL (or the end of the field) is a byte from
 * 0x20 to 0x7F: no control character, nothing from 0x80 up. */
static bool plain_text(const char* text, size_t limit)
{
    /* Empty text passes. The limit stops the scan in a field that holds no NUL. */
    for (size_t position = 0; position < limit && text[position] != '\0'; ++position)
    {
        const unsigned char character = (unsigned char)text[position];
        if (character < 0x20 || character > 0x7F)
            return false;
    }
    return true;
}

/* The first 32 characters, zero-padded to the 32 bytes of a text block. */
static void text_block(uint8_t block[TEXT_BLOCK_SIZE], const char* text, size_t limit)
{
    /* For "abc" the block holds 3 bytes and 29 zeros; for a 40-character text it holds the first
       32, with no NUL. */
    memset(block, 0, TEXT_BLOCK_SIZE);
    for (size_t position = 0; position < TEXT_BLOCK_SIZE && position < limit && text[position] != '\0'; ++position)
        block[position] = (uint8_t)text[position];
}

static QUORVEL_COMMAND_MSG* new_message(uint16_t action)
{
    /* An allocation failure is recorded as ENOMEM, so callers can just return false. */
    QUORVEL_COMMAND_MSG* message = quorvel_msg_new();
    if (message == NULL)
    {
        quorvel_record_system_error(ENOMEM);
        return NULL;
    }
    quorvel_msg_init(message, 1, 0, action);
    return message;
}

static bool add_one(QUORVEL_COMMAND_MSG* message, uint16_t type, const uint8_t* values)
{
    /* Read requests pass NULL values and ask only for the block. */
    return quorvel_msg_add_datablock(message, type, 1, 0, values);
}

/* Requests the listed blocks without values and runs the exchange; the
 * reply is left in the record. */
static QUORVEL_COMMAND_MSG* read_blocks(const char* ip, uint16_t port, const uint16_t* types, size_t typeCount)
{
    /* On success the same record comes back holding the reply, and the caller must free it. If any
       block cannot be added or the send fails, the record is freed and NULL is returned. */
    QUORVEL_COMMAND_MSG* message = new_message(ACTION_READ);
    if (message == NULL)
        return NULL;
    for (size_t index = 0; index < typeCount; ++index)
    {
        if (!add_one(message, types[index], NULL))
        {
            quorvel_msg_free(message);
            return NULL;
        }
    }
    quorvel_msg_finalize(message);
    if (!quorvel_send_command(message, ip, port))
    {
        quorvel_msg_free(message);
        return NULL;
    }
    return message;
}

static bool get_one(const QUORVEL_COMMAND_MSG* reply, uint16_t type, void* out)
{
    return quorvel_msg_get_datablock(reply, type, 1, 0, (uint8_t*)out);
}

/* Finalizes a write request whose blocks were all added, sends it, and
 * releases it in any case. */
static bool send_write(QUORVEL_COMMAND_MSG* message, bool built, const char* ip, uint16_t port)
{
    /* When built is false nothing is sent and false is returned, with whatever error the failing
       add left in place. */
    bool done = false;
    if (built)
    {
        quorvel_msg_finalize(message);
        done = quorvel_send_command(message, ip, port);
    }
    quorvel_msg_free(message);
    return done;
}

static bool refuse(int code)
{
    quorvel_set_error(code);
    return false;
}

static bool refuse_missing_record(void)
{
    /* EINVAL goes through the system-error path, so the error's text is formatted along with the
       code. */
    quorvel_record_system_error(EINVAL);
    return false;
}

bool quorvel_set_network_config(const char* ip, uint16_t port, const QUORVEL_NETWORK_CONFIG* config)
{
    /* nwtype must be 0 or 1 and security 0 to 3, and the password and SSID must be plain text
       within their field sizes. */
    if (config == NULL || config->nwtype > 1 || config->security > 3 || !plain_text(config->pwd, sizeof config->pwd)
        || !plain_text(config->ssid, sizeof config->ssid))
        return refuse(QUORVEL_ERR_NETWORK_CONFIG);

    QUORVEL_COMMAND_MSG* message = new_message(ACTION_WRITE);
    if (message == NULL)
        return false;
    /* The module takes type 2 for a network of its own that is secured. */
    const uint8_t nwtype = (config->nwtype == 0 && config->security != 0) ? 2 : config->nwtype;
    const uint8_t noGateway[4] = {0, 0, 0, 0};
    uint8_t ssid[TEXT_BLOCK_SIZE];
    uint8_t pwd[TEXT_BLOCK_SIZE];
    text_block(ssid, config->ssid, sizeof config->ssid);
    /* With security 0 the password block goes out as 32 zeros. */
    text_block(pwd, config->security != 0 ? config->pwd : "", sizeof config->pwd);
    const uint8_t save = QUORVEL_SAVE_NETWORK;

    /* The adds stop at the first failure, and send_write then frees the message unsent. The
       gateway is sent only for nwtype 1, and four zero bytes otherwise. */
    const bool built = add_one(message, DATABLOCK_NWTYPE, &nwtype) && add_one(message, DATABLOCK_IP, config->ip)
                       && add_one(message, DATABLOCK_NETMASK, config->netmask)
                       && add_one(message, DATABLOCK_GW, config->nwtype == 1 ? config->gw : noGateway)
                       && add_one(message, DATABLOCK_SSID, ssid) && add_one(message, DATABLOCK_PWD, pwd)
                       && add_one(message, DATABLOCK_SECURITY, &config->security)
                       && add_one(message, DATABLOCK_SAVE, &save);
    return send_write(message, built, ip, port);
}

bool quorvel_get_network_config(const char* ip, uint16_t port, QUORVEL_NETWORK_CONFIG* config)
{
    if (config == NULL)
        return refuse_missing_record();
    /* Zeroing first means that fields after a missing block stay zero. Fields read before the
       failure keep what they got. */
    memset(config, 0, sizeof *config);
    static const uint16_t requested[] = {DATABLOCK_MACADDRESS, DATABLOCK_NWTYPE, DATABLOCK_IP,   DATABLOCK_NETMASK,
                                         DATABLOCK_GW,         DATABLOCK_SSID,   DATABLOCK_SECURITY, DATABLOCK_PWD};
    QUORVEL_COMMAND_MSG* reply = read_blocks(ip, port, requested, sizeof requested / sizeof requested[0]);
    if (reply == NULL)
        return false;

    uint8_t nwtype = 0;
    /* The text blocks fill 32 bytes; the field's 33rd stays the NUL. */
    bool taken = get_one(reply, DATABLOCK_MACADDRESS, config->mac) && get_one(reply, DATABLOCK_NWTYPE, &nwtype);
    if (taken)
        config->nwtype = nwtype == 1 ? 1 : 0;
    taken = taken && get_one(reply, DATABLOCK_IP, config->ip) && get_one(reply, DATABLOCK_NETMASK, config->netmask)
            && get_one(reply, DATABLOCK_GW, config->gw) && get_one(reply, DATABLOCK_SSID, config->ssid)
            && get_one(reply, DATABLOCK_SECURITY, &config->security) && get_one(reply, DATABLOCK_PWD, config->pwd);
    quorvel_msg_free(reply);
    return taken;
}

bool quorvel_set_uart_config(const char* ip, uint16_t port, const QUORVEL_UART_CONFIG* config)
{
    /* Only parity and stop bits are range-checked (0 to 2 each); the baud rate goes out as given. */
    if (config == NULL || config->parity > 2 || config->stopbits > 2)
        return refuse(QUORVEL_ERR_UART_CONFIG);

    QUORVEL_COMMAND_MSG* message = new_message(ACTION_WRITE);
    if (message == NULL)
        return false;
    /* Sent most significant byte first: 115200 = 0x0001C200 gives {0x00, 0x01, 0xC2, 0x00}; the
       getter rebuilds it in the same order. */
    const uint8_t baudrate[4] = {(uint8_t)(config->baudrate >> 24), (uint8_t)(config->baudrate >> 16),
                                 (uint8_t)(config->baudrate >> 8), (uint8_t)config->baudrate};
    const uint8_t save = QUORVEL_SAVE_UART;
    const bool built = add_one(message, DATABLOCK_BAUDRATE, baudrate)
                       && add_one(message, DATABLOCK_PARITY, &config->parity)
                       && add_one(message, DATABLOCK_STOPBITS, &config->stopbits)
                       && add_one(message, DATABLOCK_SAVE, &save);
    return send_write(message, built, ip, port);
}

bool quorvel_get_uart_config(const char* ip, uint16_t port, QUORVEL_UART_CONFIG* config)
{
    if (config == NULL)
        return refuse_missing_record();
    memset(config, 0, sizeof *config);
    static const uint16_t requested[] = {DATABLOCK_BAUDRATE, DATABLOCK_PARITY, DATABLOCK_STOPBITS};
    QUORVEL_COMMAND_MSG* reply = read_blocks(ip, port, requested, sizeof requested / sizeof requested[0]);
    if (reply == NULL)
        return false;

    uint8_t baudrate[4] = {0, 0, 0, 0};
    bool taken = get_one(reply, DATABLOCK_BAUDRATE, baudrate);
    if (taken)
        config->baudrate = ((uint32_t)baudrate[0] << 24) | ((uint32_t)baudrate[1] << 16)
                           | ((uint32_t)baudrate[2] << 8) | baudrate[3];
    taken = taken && get_one(reply, DATABLOCK_PARITY, &config->parity)
            && get_one(reply, DATABLOCK_STOPBITS, &config->stopbits);
    quorvel_msg_free(reply);
    return taken;
}

bool quorvel_set_alias(const char* ip, uint16_t port, const char* alias)
{
    /* Only the characters are checked; a longer text is cut to 32. */
    if (alias == NULL || !plain_text(alias, SIZE_MAX))
        return refuse(QUORVEL_ERR_ALIAS);

    QUORVEL_COMMAND_MSG* message = new_message(ACTION_WRITE);
    if (message == NULL)
        return false;
    uint8_t text[TEXT_BLOCK_SIZE];
    /* SIZE_MAX leaves the length unbounded, so the whole string is scanned and then cut to the
       first 32 bytes. */
    text_block(text, alias, SIZE_MAX);
    const uint8_t save = QUORVEL_SAVE_ALIAS;
    const bool built = add_one(message, DATABLOCK_ALIAS, text) && add_one(message, DATABLOCK_SAVE, &save);
    return send_write(message, built, ip, port);
}

bool quorvel_get_module_info(const char* ip, uint16_t port, QUORVEL_MODULE_INFO* info)
{
    if (info == NULL)
        return refuse_missing_record();
    memset(info, 0, sizeof *info);
    static const uint16_t requested[] = {DATABLOCK_INFO};
    QUORVEL_COMMAND_MSG* reply = read_blocks(ip, port, requested, 1);
    if (reply == NULL)
        return false;

    uint8_t block[INFO_BLOCK_SIZE];
    const bool taken = get_one(reply, DATABLOCK_INFO, block);
    if (taken)
    {
        /* Alias and name are copied as 32 raw bytes each, padding included. */
        memcpy(info->alias, block + INFO_ALIAS_OFFSET, TEXT_BLOCK_SIZE);
        info->infoByte = block[INFO_BYTE_OFFSET];
        memcpy(info->name, block + INFO_NAME_OFFSET, TEXT_BLOCK_SIZE);
        /* Big-endian, as with the baud rate: bytes 0x01 and 0x02 give 258. */
        info->infoNumber = (uint16_t)((block[INFO_NUMBER_OFFSET] << 8) | block[INFO_NUMBER_OFFSET + 1]);
    }
    quorvel_msg_free(reply);
    return taken;
}

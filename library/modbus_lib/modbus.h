#ifndef MODBUS_H
#define MODBUS_H

/* The Modbus library: a master that sends requests to a slave and checks its
 * replies, a server side that answers requests from a register map, and the
 * data helpers. Its TCP backends carry RTU frames (slave, function, data,
 * CRC-16 low byte first) over a TCP connection, with no Modbus TCP header.
 *
 * Every function returns -1 (or NULL) on failure and leaves the reason in
 * errno: a system error number or one of the reasons below, whose text
 * modbus_strerror gives. Plain C, no toolkit. */

#include <stdint.h>
#include <sys/time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reasons beyond the system's error numbers start here. */
#define MODBUS_ENOBASE 112345678

/* Exception codes of a slave's exception reply; the reason in errno is
 * MODBUS_ENOBASE plus the code. */
enum
{
    MODBUS_EXCEPTION_ILLEGAL_FUNCTION = 1,
    MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS = 2,
    MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE = 3,
    MODBUS_EXCEPTION_SERVER_FAILURE = 4,
    MODBUS_EXCEPTION_ACKNOWLEDGE = 5,
    MODBUS_EXCEPTION_SERVER_BUSY = 6,
    MODBUS_EXCEPTION_NEGATIVE_ACKNOWLEDGE = 7,
    MODBUS_EXCEPTION_MEMORY_PARITY = 8,
    MODBUS_EXCEPTION_GATEWAY_PATH = 10,
    MODBUS_EXCEPTION_GATEWAY_TARGET = 11,
    MODBUS_EXCEPTION_LAST = 11
};

#define EMBBADCRC (MODBUS_ENOBASE + 12)  /* a received message's CRC does not match */
#define EMBBADDATA (MODBUS_ENOBASE + 13) /* a reply that does not answer the request */
#define EMBBADEXC (MODBUS_ENOBASE + 14)  /* an exception code above the known ones */
#define EMBMDATA (MODBUS_ENOBASE + 16)   /* a request over its limit (nothing sent) */

/* Function codes. */
enum
{
    MODBUS_FC_READ_COILS = 1,
    MODBUS_FC_READ_DISCRETE_INPUTS = 2,
    MODBUS_FC_READ_HOLDING_REGISTERS = 3,
    MODBUS_FC_READ_INPUT_REGISTERS = 4,
    MODBUS_FC_WRITE_SINGLE_COIL = 5,
    MODBUS_FC_WRITE_SINGLE_REGISTER = 6,
    MODBUS_FC_READ_EXCEPTION_STATUS = 7,
    MODBUS_FC_WRITE_MULTIPLE_COILS = 15,
    MODBUS_FC_WRITE_MULTIPLE_REGISTERS = 16,
    MODBUS_FC_REPORT_SLAVE_ID = 17,
    MODBUS_FC_WRITE_AND_READ_REGISTERS = 23
};

/* Limits per request. */
#define MODBUS_MAX_READ_BITS 2000
#define MODBUS_MAX_WRITE_BITS 1968
#define MODBUS_MAX_READ_REGISTERS 125
#define MODBUS_MAX_WRITE_REGISTERS 123
#define MODBUS_MAX_WR_WRITE_REGISTERS 121
#define MODBUS_MAX_WR_READ_REGISTERS 125

/* The longest message of any backend: buffers given to modbus_receive and
 * modbus_receive_confirmation must hold this many bytes. */
#define MODBUS_MAX_ADU_LENGTH 260

/* Flags of modbus_set_error_recovery. */
enum
{
    MODBUS_ERROR_RECOVERY_NONE = 0,
    MODBUS_ERROR_RECOVERY_LINK = 2,     /* reconnect, or sleep and flush, after a link failure */
    MODBUS_ERROR_RECOVERY_PROTOCOL = 4  /* sleep and flush after a reply that fails its checks */
};

typedef struct modbus modbus_t;

/* The register map of the server side: one byte (0 or 1) per bit. */
typedef struct modbus_mapping
{
    int nb_bits;
    int nb_input_bits;
    int nb_input_registers;
    int nb_registers;
    uint8_t* tab_bits;
    uint8_t* tab_input_bits;
    uint16_t* tab_input_registers;
    uint16_t* tab_registers;
} modbus_mapping_t;

/* Contexts and connection. */
modbus_t* modbus_new_tcp(const char* ip, int port);
modbus_t* modbus_new_tcp_pi(const char* node, const char* service);
int modbus_connect(modbus_t* ctx);
void modbus_close(modbus_t* ctx);
void modbus_free(modbus_t* ctx);
int modbus_flush(modbus_t* ctx);
int modbus_set_slave(modbus_t* ctx, int slave);
void modbus_set_debug(modbus_t* ctx, int flag);
int modbus_set_error_recovery(modbus_t* ctx, int flags);
int modbus_get_socket(modbus_t* ctx);
void modbus_set_socket(modbus_t* ctx, int s);
void modbus_get_response_timeout(modbus_t* ctx, struct timeval* timeout);
void modbus_set_response_timeout(modbus_t* ctx, const struct timeval* timeout);
void modbus_get_byte_timeout(modbus_t* ctx, struct timeval* timeout);
void modbus_set_byte_timeout(modbus_t* ctx, const struct timeval* timeout);
int modbus_get_header_length(modbus_t* ctx);
const char* modbus_strerror(int errnum);

/* What a master knows of its slaves' replies on the current connection.
 *
 * RTU frames carry no transaction id: a reply that comes after its request
 * has timed out looks exactly like the reply to a later request of the same
 * slave and function that asks for as much. The master never takes a reply
 * that could answer more than one of its requests still waiting: such a
 * read fails. A caller that reads again after a time-out gives the new
 * request a reply of its own shape, by asking for another count (see
 * modbus_reply_owed).
 *
 * 1 when a reply to a read of nb values with this function from the
 * current slave is still owed to an earlier request, so that the reply to
 * such a read now could not be told from it; 0 when not; -1 (EINVAL) for
 * a context that is NULL. */
int modbus_reply_owed(modbus_t* ctx, int function, int nb);
/* Waits until fewer than `owed` requests to the current slave are owed a
 * reply, taking the replies that come meanwhile, for at most as long as a
 * read of that slave waits for its reply: so that a slave is not given
 * more requests to queue than it has answered. 0 once fewer are owed (at
 * once when fewer were), -1 on failure (ETIMEDOUT: as many still are;
 * EINVAL: owed below 1). */
int modbus_await_slave(modbus_t* ctx, int owed);
/* How long requests have waited for a reply since the last one came (any
 * whole reply: taken, late, or refused), on this connection. */
void modbus_get_silence(modbus_t* ctx, struct timeval* waited);
/* A master's wait for a reply of a slave lasts at least `factor` times the
 * longest any reply of that slave has taken on this connection, when that
 * is longer than the response time-out; a reply that shows the slave to be
 * slower lengthens the wait under way at once. 0 (the default): the
 * response time-out alone. */
void modbus_set_response_timeout_follow(modbus_t* ctx, double factor);
/* A master's wait for a reply also ends, with ETIMEDOUT, once requests
 * have waited this long without any reply coming; zero (the default): no
 * such limit. */
void modbus_set_silence_limit(modbus_t* ctx, const struct timeval* limit);
/* The longest a reply of this slave has taken from its request on this
 * connection (late replies too); zero before its first. 0, or -1 (EINVAL) for a slave beyond 0 to 255. */
int modbus_get_slowest_reply(modbus_t* ctx, int slave, struct timeval* took);

/* Master requests: the number of values (or bytes) on success, else -1. */
int modbus_read_bits(modbus_t* ctx, int addr, int nb, uint8_t* dest);
int modbus_read_input_bits(modbus_t* ctx, int addr, int nb, uint8_t* dest);
int modbus_read_registers(modbus_t* ctx, int addr, int nb, uint16_t* dest);
int modbus_read_input_registers(modbus_t* ctx, int addr, int nb, uint16_t* dest);
int modbus_write_bit(modbus_t* ctx, int addr, int status);
int modbus_write_register(modbus_t* ctx, int addr, int value);
int modbus_write_bits(modbus_t* ctx, int addr, int nb, const uint8_t* src);
int modbus_write_registers(modbus_t* ctx, int addr, int nb, const uint16_t* src);
int modbus_write_and_read_registers(modbus_t* ctx, int write_addr, int write_nb, const uint16_t* src,
                                    int read_addr, int read_nb, uint16_t* dest);
/* Copies at most max_dest of the reply's bytes into dest; returns the
 * reply's byte count, which may be larger. */
int modbus_report_slave_id(modbus_t* ctx, int max_dest, uint8_t* dest);
int modbus_send_raw_request(modbus_t* ctx, const uint8_t* raw_req, int raw_req_length);

/* Server side. */
int modbus_tcp_listen(modbus_t* ctx, int nb_connection);
int modbus_tcp_accept(modbus_t* ctx, int* s);
int modbus_tcp_pi_listen(modbus_t* ctx, int nb_connection);
int modbus_tcp_pi_accept(modbus_t* ctx, int* s);
int modbus_receive(modbus_t* ctx, uint8_t* req);
int modbus_receive_confirmation(modbus_t* ctx, uint8_t* rsp);
int modbus_reply(modbus_t* ctx, const uint8_t* req, int req_length, modbus_mapping_t* mb_mapping);
int modbus_reply_exception(modbus_t* ctx, const uint8_t* req, unsigned int exception_code);
modbus_mapping_t* modbus_mapping_new(int nb_bits, int nb_input_bits, int nb_registers, int nb_input_registers);
void modbus_mapping_free(modbus_mapping_t* mb_mapping);

/* Data helpers. */
void modbus_set_bits_from_byte(uint8_t* dest, int idx, uint8_t value);
void modbus_set_bits_from_bytes(uint8_t* dest, int idx, unsigned int nb_bits, const uint8_t* tab_byte);
uint8_t modbus_get_byte_from_bits(const uint8_t* src, int idx, unsigned int nb_bits);
float modbus_get_float(const uint16_t* src);
void modbus_set_float(float value, uint16_t* dest);

#ifdef __cplusplus
}
#endif

#endif

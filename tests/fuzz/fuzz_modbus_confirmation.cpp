// Arbitrary replies to the Modbus master's requests, through a socket pair.
// Byte 0 chooses the request (its low six bits), protocol recovery (bit 7)
// and whether the reply's last two bytes are replaced by the CRC of the
// bytes before them (bit 6), so that mutated replies get past the CRC check
// to the checks behind it; byte 1 is the request's count; the rest is what
// the slave answers before it hangs up.

#include "modbus.h"
#include "quorvel.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{
modbus_t* Context()
{
    static modbus_t* ctx = [] {
        modbus_t* made = modbus_new_tcp("127.0.0.1", 502);
        // The whole reply is in the socket before the request goes out, so
        // nothing needs to be waited for.
        const timeval none = {0, 0};
        modbus_set_response_timeout(made, &none);
        modbus_set_byte_timeout(made, &none);
        modbus_set_slave(made, 1);
        return made;
    }();
    return ctx;
}

void Request(modbus_t* ctx, uint8_t kind, uint8_t count)
{
    static uint8_t bits[MODBUS_MAX_READ_BITS];
    static uint16_t registers[MODBUS_MAX_READ_REGISTERS];
    static uint8_t reply[MODBUS_MAX_ADU_LENGTH];
    switch (kind % 11)
    {
    case 0:
        modbus_read_bits(ctx, count, 1 + count * 7, bits);
        break;
    case 1:
        modbus_read_input_bits(ctx, 0, 1 + count, bits);
        break;
    case 2:
        modbus_read_registers(ctx, count, 1 + count % MODBUS_MAX_READ_REGISTERS, registers);
        break;
    case 3:
        modbus_read_input_registers(ctx, 0, 1 + count % MODBUS_MAX_READ_REGISTERS, registers);
        break;
    case 4:
        modbus_write_bit(ctx, count, count & 1);
        break;
    case 5:
        modbus_write_register(ctx, count, count * 257);
        break;
    case 6:
        modbus_write_bits(ctx, 0, 1 + count * 7, bits);
        break;
    case 7:
        modbus_write_registers(ctx, 0, 1 + count % MODBUS_MAX_WRITE_REGISTERS, registers);
        break;
    case 8:
        modbus_write_and_read_registers(ctx, 0, 1 + count % MODBUS_MAX_WR_WRITE_REGISTERS, registers, 0,
                                        1 + count % MODBUS_MAX_WR_READ_REGISTERS, registers);
        break;
    case 9:
        modbus_report_slave_id(ctx, count % 16, reply);
        break;
    default:
    {
        const uint8_t raw[] = {1, count, 0, 0, 0, 1};
        if (modbus_send_raw_request(ctx, raw, sizeof raw) > 0)
            modbus_receive_confirmation(ctx, reply);
        break;
    }
    }
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return 0;
    modbus_t* ctx = Context();
    modbus_set_socket(ctx, pair[0]);
    modbus_set_error_recovery(ctx, (data[0] & 0x80) ? MODBUS_ERROR_RECOVERY_PROTOCOL : MODBUS_ERROR_RECOVERY_NONE);

    std::vector<uint8_t> reply(data + 2, data + size);
    if ((data[0] & 0x40) && reply.size() >= 4 && reply.size() <= 0xFFFF)
    {
        const uint16_t crc = quorvel_crc16(reply.data(), uint16_t(reply.size() - 2));
        reply[reply.size() - 2] = uint8_t(crc & 0xFF);
        reply[reply.size() - 1] = uint8_t(crc >> 8);
    }
    if (!reply.empty())
        send(pair[1], reply.data(), reply.size(), MSG_NOSIGNAL);
    shutdown(pair[1], SHUT_WR);
    Request(ctx, data[0] & 0x3F, data[1]);

    modbus_close(ctx);
    close(pair[1]);
    return 0;
}

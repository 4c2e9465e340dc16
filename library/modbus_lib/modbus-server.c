/* The server side: answering a request from a register map, exception
 * replies, and the map itself. */
#define _POSIX_C_SOURCE 200809L

#include "modbus.h"
#include "modbus-private.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* What a report-slave-id reply carries after its byte count. */
#define REPORT_SERVER_ID 180
/* Second byte after the byte count in a report-slave-id reply, right after REPORT_SERVER_ID. */
#define REPORT_RUN_INDICATOR 0xFF
/* Sent without its terminating NUL, so sizeof REPORT_TEXT - 1 is the count of bytes that go out (8
   here). */
static const char REPORT_TEXT[] = "LMB3.0.3";

/* Reads a 16-bit word sent high byte first, so the result is always 0 to 65535; bytes 0x01 0x2C
   give 300. */
static int read_word(const uint8_t* bytes)
{
    return (bytes[0] << 8) | bytes[1];
}

/* Works on a copy of the head so the caller's function code stays plain. Function 3 becomes 0x83,
   followed by the one code byte. The length returned has no checksum; modbus_send_msg adds it, so
   an RTU exception reply is 3 bytes before its CRC. */
static int exception_reply(modbus_t* ctx, const modbus_reply_head_t* head, unsigned int code, uint8_t* rsp)
{
    modbus_reply_head_t refused = *head;
    refused.function = head->function + 0x80;
    int rsp_length = ctx->backend->build_response_basis(&refused, rsp);
    rsp[rsp_length++] = (uint8_t)code;
    return rsp_length;
}

/* A request whose count would not fit a reply, or whose data does not match
 * its count, is refused as an illegal value before any table is touched. */
static int bad_value(const modbus_t* ctx, const char* what, int nb, int limit)
{
    /* Prints only in debug; the exception code is returned either way. */
    if (ctx->debug)
        fprintf(stderr, "Illegal number of values %d in %s (max %d)\n", nb, what, limit);
    return MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
}

/* The format must take exactly one integer, the address reported. */
static int bad_address(const modbus_t* ctx, const char* format, int address)
{
    if (ctx->debug)
        fprintf(stderr, format, address);
    return MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;
}

/* Fills rsp with the answer to a request of function 1 to 6, 15, 16 or 23 and
 * returns 0 with its length in *rsp_length, or the exception code to send. */
static int answer_from_mapping(modbus_t* ctx, const uint8_t* req, int req_length, modbus_mapping_t* map,
                               const modbus_reply_head_t* head, uint8_t* rsp, int* rsp_length)
{
    /* The function code sits at offset, the address at offset + 1, and the count or value at
       offset + 3, each word high byte first. For the RTU backends offset is 1, after the slave
       byte. req_length here has already lost its checksum. */
    const int offset = (int)ctx->backend->header_length;
    const int function = head->function;
    /* Any other function is refused before the length is looked at. */
    const int known = (function >= MODBUS_FC_READ_COILS && function <= MODBUS_FC_WRITE_SINGLE_REGISTER) ||
                      function == MODBUS_FC_WRITE_MULTIPLE_COILS || function == MODBUS_FC_WRITE_MULTIPLE_REGISTERS ||
                      function == MODBUS_FC_WRITE_AND_READ_REGISTERS;
    if (!known)
        return MODBUS_EXCEPTION_ILLEGAL_FUNCTION;
    /* Every known request carries an address and a count or value. */
    if (req_length < offset + 5)
        return bad_value(ctx, "a short request", req_length, offset + 5);
    /* Safe to read because the check above guarantees bytes up to offset + 4. */
    const int address = read_word(req + offset + 1);

    switch (function)
    {
    case MODBUS_FC_READ_COILS:
    case MODBUS_FC_READ_DISCRETE_INPUTS:
    {
        const int coils = function == MODBUS_FC_READ_COILS;
        const int nb = read_word(req + offset + 3);
        const int table_size = coils ? map->nb_bits : map->nb_input_bits;
        const uint8_t* table = coils ? map->tab_bits : map->tab_input_bits;
        /* The count is checked before the range, so a count that is too big gets an illegal-value
           exception even when its range is also outside the table. A count of 0 passes both checks
           and gives a reply with a zero byte count. */
        if (nb > MODBUS_MAX_READ_BITS)
            return bad_value(ctx, coils ? "read_bits" : "read_input_bits", nb, MODBUS_MAX_READ_BITS);
        /* The range ends at address + nb - 1, so with 10 bits, address 8 and nb 2 is accepted and
           reads 8 and 9. The debug line shows the end, address + nb, not the start. */
        if (address + nb > table_size)
            return bad_address(ctx,
                               coils ? "Illegal data address %0X in read_bits\n"
                                     : "Illegal data address %0X in read_input_bits\n",
                               address + nb);
        int length = ctx->backend->build_response_basis(head, rsp);
        /* Rounds up: nb 10 needs 2 bytes. */
        const int byte_count = nb / 8 + (nb % 8 ? 1 : 0);
        rsp[length++] = (uint8_t)byte_count;
        for (int i = 0; i < byte_count; i++)
        {
            /* Only the last byte can be partial: nb 10 and i 1 give 2 bits, and the 6 high bits of
               that byte stay 0. No call ever asks for more than 8 bits, so
               modbus_get_byte_from_bits never aborts here. */
            const int bits = nb - 8 * i < 8 ? nb - 8 * i : 8;
            rsp[length++] = modbus_get_byte_from_bits(table, address + 8 * i, (unsigned int)bits);
        }
        *rsp_length = length;
        return 0;
    }
    case MODBUS_FC_READ_HOLDING_REGISTERS:
    case MODBUS_FC_READ_INPUT_REGISTERS:
    {
        const int holding = function == MODBUS_FC_READ_HOLDING_REGISTERS;
        const int nb = read_word(req + offset + 3);
        const int table_size = holding ? map->nb_registers : map->nb_input_registers;
        const uint16_t* table = holding ? map->tab_registers : map->tab_input_registers;
        if (nb > MODBUS_MAX_READ_REGISTERS)
            return bad_value(ctx, holding ? "read_registers" : "read_input_registers", nb,
                             MODBUS_MAX_READ_REGISTERS);
        if (address + nb > table_size)
            return bad_address(ctx,
                               holding ? "Illegal data address %0X in read_registers\n"
                                       : "Illegal data address %0X in read_input_registers\n",
                               address + nb);
        int length = ctx->backend->build_response_basis(head, rsp);
        /* Each register takes two bytes, sent high byte first by the loop below. */
        rsp[length++] = (uint8_t)(nb * 2);
        for (int i = address; i < address + nb; i++)
        {
            rsp[length++] = (uint8_t)(table[i] >> 8);
            rsp[length++] = (uint8_t)(table[i] & 0xFF);
        }
        *rsp_length = length;
        return 0;
    }
    case MODBUS_FC_WRITE_SINGLE_COIL:
    {
        /* One coil, so only the address itself has to be inside the table. */
        if (address >= map->nb_bits)
            return bad_address(ctx, "Illegal data address %0X in write_bit\n", address);
        const int value = read_word(req + offset + 3);
        /* Only 0xFF00 (on) and 0 (off) are accepted; the coil is stored as 1 or 0. */
        if (value != 0xFF00 && value != 0)
        {
            if (ctx->debug)
                fprintf(stderr, "Illegal data value %0X in write_bit request at address %0X\n", value, address);
            return MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
        }
        map->tab_bits[address] = value ? 1 : 0;
        /* The reply echoes the request. req_length no longer counts the checksum, so the send adds
           a fresh one, and modbus_reply's size check keeps the copy inside rsp. */
        memcpy(rsp, req, (size_t)req_length);
        *rsp_length = req_length;
        return 0;
    }
    case MODBUS_FC_WRITE_SINGLE_REGISTER:
    {
        if (address >= map->nb_registers)
            return bad_address(ctx, "Illegal data address %0X in write_register\n", address);
        /* The register is written without checking its value; the reply is again the echoed
           request. */
        map->tab_registers[address] = (uint16_t)read_word(req + offset + 3);
        memcpy(rsp, req, (size_t)req_length);
        *rsp_length = req_length;
        return 0;
    }
    case MODBUS_FC_WRITE_MULTIPLE_COILS:
    case MODBUS_FC_WRITE_MULTIPLE_REGISTERS:
    {
        const int coils = function == MODBUS_FC_WRITE_MULTIPLE_COILS;
        const int nb = read_word(req + offset + 3);
        const int limit = coils ? MODBUS_MAX_WRITE_BITS : MODBUS_MAX_WRITE_REGISTERS;
        /* -1 when the request ends before its byte count, which never equals the non-negative
           wanted value, so a short request is refused as an illegal value. */
        const int byte_count = req_length > offset + 5 ? req[offset + 5] : -1;
        /* Coils pack 8 per byte and round up, so nb 10 needs 2 bytes; registers take 2 bytes each,
           so nb 3 needs 6. */
        const int wanted = coils ? nb / 8 + (nb % 8 ? 1 : 0) : nb * 2;
        /* The last test makes sure the data bytes the byte count promises really follow it,
           starting at offset + 6. */
        if (nb > limit || byte_count != wanted || req_length < offset + 6 + byte_count)
            return bad_value(ctx, coils ? "write_bits" : "write_registers", nb, limit);
        if (address + nb > (coils ? map->nb_bits : map->nb_registers))
            return bad_address(ctx,
                               coils ? "Illegal data address %0X in write_bits\n"
                                     : "Illegal data address %0X in write_registers\n",
                               address + nb);
        if (coils)
        {
            /* Packed request bytes are spread one bit per table byte, lowest bit first. */
            modbus_set_bits_from_bytes(map->tab_bits, address, (unsigned int)nb, req + offset + 6);
        }
        else
        {
            for (int i = 0; i < nb; i++)
                map->tab_registers[address + i] = (uint16_t)read_word(req + offset + 6 + 2 * i);
        }
        /* The RTU reply is 2 head bytes plus the 4 bytes of address and count, 6 bytes before the
           CRC. */
        int length = ctx->backend->build_response_basis(head, rsp);
        /* The reply confirms the address and the count. */
        memcpy(rsp + length, req + offset + 1, 4);
        *rsp_length = length + 4;
        return 0;
    }
    case MODBUS_FC_WRITE_AND_READ_REGISTERS:
    {
        /* Layout after the function code: read address, read count, write address, write count
           (words at offset + 1, 3, 5 and 7), then a byte count at offset + 9 and the data from
           offset + 10. */
        const int nb = read_word(req + offset + 3);
        const int byte_count = req_length > offset + 9 ? req[offset + 9] : -1;
        const int address_write = req_length > offset + 8 ? read_word(req + offset + 5) : 0;
        /* -1 when the request is too short to hold the write count; the byte-count test then fails
           and the request is refused. */
        const int nb_write = req_length > offset + 8 ? read_word(req + offset + 7) : -1;
        if (nb > MODBUS_MAX_WR_READ_REGISTERS || nb_write > MODBUS_MAX_WR_WRITE_REGISTERS ||
            byte_count != nb_write * 2 || req_length < offset + 10 + byte_count)
            return bad_value(ctx, "write_and_read_registers", nb, MODBUS_MAX_WR_READ_REGISTERS);
        /* Both ranges are checked before anything is written, so a refused request leaves the
           registers unchanged. */
        if (address + nb > map->nb_registers || address_write + nb_write > map->nb_registers)
        {
            if (ctx->debug)
                fprintf(stderr, "Illegal data read address %0X or write address %0X write_and_read_registers\n",
                        address + nb, address_write + nb_write);
            return MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;
        }
        /* The write comes before the read, so where the two ranges overlap the reply carries the
           newly written values. */
        for (int i = 0; i < nb_write; i++)
            map->tab_registers[address_write + i] = (uint16_t)read_word(req + offset + 10 + 2 * i);
        int length = ctx->backend->build_response_basis(head, rsp);
        rsp[length++] = (uint8_t)(nb * 2);
        for (int i = address; i < address + nb; i++)
        {
            rsp[length++] = (uint8_t)(map->tab_registers[i] >> 8);
            rsp[length++] = (uint8_t)(map->tab_registers[i] & 0xFF);
        }
        *rsp_length = length;
        return 0;
    }
    default:
        return MODBUS_EXCEPTION_ILLEGAL_FUNCTION;
    }
}

/* On entry req_length counts the checksum; it must hold at least the header and the function code
   and fit one message buffer. Returns the bytes sent, 0 when the request is filtered out, or -1
   with errno set. */
int modbus_reply(modbus_t* ctx, const uint8_t* req, int req_length, modbus_mapping_t* mb_mapping)
{
    if (ctx == NULL || req == NULL || mb_mapping == NULL || req_length < (int)ctx->backend->header_length + 1 ||
        req_length > MODBUS_MSG_BUFFER_SIZE)
    {
        errno = EINVAL;
        return -1;
    }
    const int offset = (int)ctx->backend->header_length;
    modbus_reply_head_t head;
    /* The slave byte is the last one of the header, directly before the function code. */
    head.slave = req[offset - 1];
    head.function = req[offset];
    /* For the RTU backends this takes the 2 CRC bytes off req_length and gives transaction id 0. */
    head.t_id = ctx->backend->prepare_response_tid(req, &req_length);

    /* A filtered request is neither answered nor counted as an error. */
    if (ctx->backend->filter_request(ctx, head.slave) == 1)
        return 0;

    uint8_t rsp[MODBUS_MSG_BUFFER_SIZE];
    int rsp_length = 0;
    switch (head.function)
    {
    case MODBUS_FC_READ_EXCEPTION_STATUS:
        if (ctx->debug)
            fprintf(stderr, "FIXME Not implemented\n");
        errno = ENOPROTOOPT;
        return -1;
    /* The byte count is 2 + 8 = 10: server id, run indicator and the text. The RTU reply is 13
       bytes before its CRC. */
    case MODBUS_FC_REPORT_SLAVE_ID:
        rsp_length = ctx->backend->build_response_basis(&head, rsp);
        rsp[rsp_length++] = (uint8_t)(2 + sizeof REPORT_TEXT - 1);
        rsp[rsp_length++] = REPORT_SERVER_ID;
        rsp[rsp_length++] = REPORT_RUN_INDICATOR;
        memcpy(rsp + rsp_length, REPORT_TEXT, sizeof REPORT_TEXT - 1);
        rsp_length += (int)sizeof REPORT_TEXT - 1;
        break;
    default:
    {
        /* On an exception rsp is rebuilt from its start, so anything partly written there by the
           mapping code is overwritten. */
        const int exception = answer_from_mapping(ctx, req, req_length, mb_mapping, &head, rsp, &rsp_length);
        if (exception != 0)
        {
            if (exception == MODBUS_EXCEPTION_ILLEGAL_FUNCTION && ctx->debug)
                fprintf(stderr, "Unknown Modbus function code: 0x%0X\n", head.function);
            rsp_length = exception_reply(ctx, &head, (unsigned int)exception, rsp);
        }
        break;
    }
    }
    return modbus_send_msg(ctx, rsp, rsp_length);
}

/* Exception codes above MODBUS_EXCEPTION_LAST are refused with EINVAL; the request is read only
   for its head. */
int modbus_reply_exception(modbus_t* ctx, const uint8_t* req, unsigned int exception_code)
{
    if (ctx == NULL || req == NULL || exception_code > MODBUS_EXCEPTION_LAST)
    {
        errno = EINVAL;
        return -1;
    }
    const int offset = (int)ctx->backend->header_length;
    /* The request's own length does not matter here; only its head is used. */
    int req_length = offset + 1 + (int)ctx->backend->checksum_length;
    modbus_reply_head_t head;
    head.slave = req[offset - 1];
    head.function = req[offset];
    /* Called for the transaction id; for the RTU backends this is 0. */
    head.t_id = ctx->backend->prepare_response_tid(req, &req_length);

    uint8_t rsp[MODBUS_MSG_BUFFER_SIZE];
    const int rsp_length = exception_reply(ctx, &head, exception_code, rsp);
    return modbus_send_msg(ctx, rsp, rsp_length);
}

modbus_mapping_t* modbus_mapping_new(int nb_bits, int nb_input_bits, int nb_registers, int nb_input_registers)
{
    /* Negative counts are refused with EINVAL before anything is allocated. */
    if (nb_bits < 0 || nb_input_bits < 0 || nb_registers < 0 || nb_input_registers < 0)
    {
        errno = EINVAL;
        return NULL;
    }
    /* calloc leaves every table pointer NULL, so modbus_mapping_free below can clean up a partly
       built map; every table starts zeroed. */
    modbus_mapping_t* map = (modbus_mapping_t*)calloc(1, sizeof *map);
    if (map == NULL)
        return NULL;
    map->nb_bits = nb_bits;
    map->nb_input_bits = nb_input_bits;
    map->nb_registers = nb_registers;
    map->nb_input_registers = nb_input_registers;
    /* A count of 0 gives no table at all. */
    if ((nb_bits > 0 && (map->tab_bits = (uint8_t*)calloc((size_t)nb_bits, 1)) == NULL) ||
        (nb_input_bits > 0 && (map->tab_input_bits = (uint8_t*)calloc((size_t)nb_input_bits, 1)) == NULL) ||
        (nb_registers > 0 &&
         (map->tab_registers = (uint16_t*)calloc((size_t)nb_registers, sizeof(uint16_t))) == NULL) ||
        (nb_input_registers > 0 &&
         (map->tab_input_registers = (uint16_t*)calloc((size_t)nb_input_registers, sizeof(uint16_t))) == NULL))
    {
        /* Frees whatever tables were allocated before the failure; free ignores the NULL ones. */
        modbus_mapping_free(map);
        errno = ENOMEM;
        return NULL;
    }
    return map;
}

void modbus_mapping_free(modbus_mapping_t* mb_mapping)
{
    /* A NULL map is accepted and does nothing. */
    if (mb_mapping == NULL)
        return;
    free(mb_mapping->tab_bits);
    free(mb_mapping->tab_input_bits);
    free(mb_mapping->tab_registers);
    free(mb_mapping->tab_input_registers);
    free(mb_mapping);
}

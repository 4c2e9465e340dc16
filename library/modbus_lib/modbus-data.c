/* Bits kept one per byte, packed bytes, and floats carried in two registers. */
#include "modbus.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

void modbus_set_bits_from_byte(uint8_t* dest, int idx, uint8_t value)
{
    for (int i = 0; i < 8; i++)
        dest[idx + i] = (value >> i) & 1u;
}

void modbus_set_bits_from_bytes(uint8_t* dest, int idx, unsigned int nb_bits, const uint8_t* tab_byte)
{
    for (unsigned int i = 0; i < nb_bits; i++)
        dest[idx + (int)i] = (tab_byte[i / 8] >> (i % 8)) & 1u;
}

uint8_t modbus_get_byte_from_bits(const uint8_t* src, int idx, unsigned int nb_bits)
{
    /* A byte has eight bits; asking for more is a caller's fault that must
     * not pass silently, in any build. */
    if (nb_bits > 8)
    {
        fprintf(stderr, "modbus_get_byte_from_bits: assertion \"nb_bits < 8\" failed (%u bits)\n", nb_bits);
        abort();
    }
    uint8_t value = 0;
    for (unsigned int i = 0; i < nb_bits; i++)
    {
        if (src[idx + (int)i])
            value |= (uint8_t)(1u << i);
    }
    return value;
}

float modbus_get_float(const uint16_t* src)
{
    /* The second register holds the high half. */
    const uint32_t bits = ((uint32_t)src[1] << 16) | src[0];
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

void modbus_set_float(float value, uint16_t* dest)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    dest[0] = (uint16_t)(bits & 0xFFFFu);
    dest[1] = (uint16_t)(bits >> 16);
}

/*
 * XORs catalogue bytes with a repeating digit key and returns where the key continues, so
 * successive blocks chain.
 */
#include "CatalogueCipher.h"

const char CatalogueKey[CatalogueKeyLength + 1] = "73019485526108473920561";

std::size_t ScrambleCatalogueBytes(unsigned char* bytes, std::size_t count, std::size_t keyPosition)
{
    // A start of 25 begins at key index 2.
    keyPosition %= CatalogueKeyLength;
    for (std::size_t i = 0; i < count; ++i)
    {
        bytes[i] ^= static_cast<unsigned char>(CatalogueKey[keyPosition]);
        if (++keyPosition == CatalogueKeyLength)
            keyPosition = 0;
    }
    return keyPosition;
}

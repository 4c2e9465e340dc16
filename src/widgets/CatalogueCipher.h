#ifndef VELQUIN_CATALOGUECIPHER_H
#define VELQUIN_CATALOGUECIPHER_H

#include "common.h"

#include <cstddef>

// types.dat is the catalogue document XOR-ed with a fixed key of decimal
// digits. The key position runs on over the whole file, so a caller that
// works block by block hands in the position of the block's first byte.
// XOR is its own inverse: the same routine scrambles and descrambles.

inline constexpr std::size_t CatalogueKeyLength = 23;
extern const char CatalogueKey[CatalogueKeyLength + 1];

// The reader keeps the document in a 5,120-byte buffer with its terminating
// zero, so no catalogue text may be longer than this.
inline constexpr std::size_t CatalogueMaxTextBytes = 5119;

// Combines every byte of [bytes, bytes + count) with the key, starting at key
// position keyPosition (taken modulo the key length); returns the key
// position of the byte that would follow the range.
std::size_t ScrambleCatalogueBytes(unsigned char* bytes, std::size_t count, std::size_t keyPosition);

#endif

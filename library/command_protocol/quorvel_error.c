/* The library-wide last error: a 16-bit code and the text that goes with it. */
#include "quorvel.h"

#include <stdio.h>
#include <string.h>

/* One error per process, unguarded: the thread that records a failure does so
 * before it reports the failure, and the reader only looks after the report. */
static int16_t quorvel_last_error = 0;
static char quorvel_error_text[QUORVEL_ERROR_TEXT_SIZE];

static const char* const library_messages[] = {
    "winsock init failure",
    "socket connection timeout",
    "socket reciv timeout",
    "datablock not added",
    "datablock not found",
    "elab command message failure",
    "invalid virtual com port baudrate",
    "invalid virtual com port data size",
    "unable to save virtual com port attributes",
    "invalid virtual com port parity check",
    "invalid Korvo Module Alias",
    "invalid Korvo Module Network configuration",
    "invalid Korvo Module UART configuration",
};

#define LIBRARY_MESSAGE_COUNT ((int)(sizeof library_messages / sizeof library_messages[0]))

/* Codes live in 16 bits; anything wider keeps only its low half, sign and all. */
static int16_t low16(int code)
{
    const int low = code & 0xFFFF;
    return (int16_t)(low >= 0x8000 ? low - 0x10000 : low);
}

int quorvel_get_error(void)
{
    return quorvel_last_error;
}

void quorvel_set_error(int code)
{
    quorvel_last_error = low16(code);
    memset(quorvel_error_text, 0, sizeof quorvel_error_text);
}

void quorvel_set_error_text(const char* text)
{
    size_t length = 0;
    if (text != NULL)
    {
        while (length < sizeof quorvel_error_text - 1 && text[length] != '\0')
            ++length;
        /* The text may be the stored one handed back by quorvel_strerror. */
        memmove(quorvel_error_text, text, length);
    }
    memset(quorvel_error_text + length, 0, sizeof quorvel_error_text - length);
}

void quorvel_format_error(int systemError)
{
    const char* text = strerror(systemError);
    if (text == NULL || text[0] == '\0')
        text = "Generic Windows socket error";
    quorvel_set_error_text(text);
}

const char* quorvel_strerror(int code)
{
    if (quorvel_error_text[0] != '\0')
        return quorvel_error_text;
    const int16_t shortCode = low16(code);
    if (shortCode >= 0)
        return strerror(shortCode);
    if (shortCode >= -LIBRARY_MESSAGE_COUNT)
        return library_messages[-shortCode - 1];
    return "";
}

void quorvel_perror(const char* prefix)
{
    const int code = quorvel_get_error();
    const char* text = quorvel_strerror(code);
    if (prefix == NULL)
        prefix = "";
    if (text[0] != '\0')
        fprintf(stderr, "%s: %s\n", prefix, text);
    else
        fprintf(stderr, "%s: Undefined error: %d\n", prefix, code);
    fflush(stderr);
}

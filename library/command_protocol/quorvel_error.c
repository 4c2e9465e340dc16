/* The library-wide last error: a 16-bit code and the text that goes with it. */
#include "quorvel.h"

#include <pthread.h>
#include <stdio.h>
#include <string.h>

/* One error per process. A reader thread and the GUI thread may both record
 * one at the same moment (a connection failing while it is being shut down),
 * so the code and its text change together under one lock, and a text handed
 * out is the asking thread's own copy. */
static pthread_mutex_t quorvel_error_lock = PTHREAD_MUTEX_INITIALIZER;
static int16_t quorvel_last_error = 0;
static char quorvel_error_text[QUORVEL_ERROR_TEXT_SIZE];
static _Thread_local char quorvel_text_copy[QUORVEL_ERROR_TEXT_SIZE];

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

/* Callers hold the lock. */
static void store_text(const char* text)
{
    size_t length = 0;
    if (text != NULL)
    {
        while (length < sizeof quorvel_error_text - 1 && text[length] != '\0')
            ++length;
        memcpy(quorvel_error_text, text, length);
    }
    memset(quorvel_error_text + length, 0, sizeof quorvel_error_text - length);
}

static const char* system_text(int systemError)
{
    const char* text = strerror(systemError);
    return text == NULL || text[0] == '\0' ? "Generic Windows socket error" : text;
}

/* The text of a code when no text was recorded for it. */
static const char* code_text(int code)
{
    const int16_t shortCode = low16(code);
    if (shortCode >= 0)
        return strerror(shortCode);
    if (shortCode >= -LIBRARY_MESSAGE_COUNT)
        return library_messages[-shortCode - 1];
    return "";
}

int quorvel_get_error(void)
{
    pthread_mutex_lock(&quorvel_error_lock);
    const int code = quorvel_last_error;
    pthread_mutex_unlock(&quorvel_error_lock);
    return code;
}

void quorvel_set_error(int code)
{
    pthread_mutex_lock(&quorvel_error_lock);
    quorvel_last_error = low16(code);
    store_text(NULL);
    pthread_mutex_unlock(&quorvel_error_lock);
}

void quorvel_set_error_text(const char* text)
{
    pthread_mutex_lock(&quorvel_error_lock);
    store_text(text);
    pthread_mutex_unlock(&quorvel_error_lock);
}

void quorvel_format_error(int systemError)
{
    const char* text = system_text(systemError);
    pthread_mutex_lock(&quorvel_error_lock);
    store_text(text);
    pthread_mutex_unlock(&quorvel_error_lock);
}

void quorvel_record_system_error(int systemError)
{
    const char* text = system_text(systemError);
    pthread_mutex_lock(&quorvel_error_lock);
    quorvel_last_error = low16(systemError);
    store_text(text);
    pthread_mutex_unlock(&quorvel_error_lock);
}

const char* quorvel_strerror(int code)
{
    pthread_mutex_lock(&quorvel_error_lock);
    const bool recorded = quorvel_error_text[0] != '\0';
    if (recorded)
        memcpy(quorvel_text_copy, quorvel_error_text, sizeof quorvel_text_copy);
    pthread_mutex_unlock(&quorvel_error_lock);
    if (recorded)
        return quorvel_text_copy;

    return code_text(code);
}

void quorvel_perror(const char* prefix)
{
    /* Code and text are read in one step, so that the line never pairs a
     * code with another failure's text. */
    pthread_mutex_lock(&quorvel_error_lock);
    const int code = quorvel_last_error;
    char text[QUORVEL_ERROR_TEXT_SIZE];
    memcpy(text, quorvel_error_text, sizeof text);
    pthread_mutex_unlock(&quorvel_error_lock);
    if (text[0] == '\0')
        snprintf(text, sizeof text, "%s", code_text(code));

    if (prefix == NULL)
        prefix = "";
    if (text[0] != '\0')
        fprintf(stderr, "%s: %s\n", prefix, text);
    else
        fprintf(stderr, "%s: Undefined error: %d\n", prefix, code);
    fflush(stderr);
}

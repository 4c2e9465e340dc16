/* One request and its reply over a connected socket. */
#include "quorvel_message.h"
#include "quorvel_exchange.h"

#include <errno.h>
#include <stdlib.h>

static void record_shortage(void)
{
    quorvel_record_system_error(ENOMEM);
}

static bool send_frame(const QUORVEL_COMMAND_MSG* message, int socket)
{
    const size_t frameSize = (size_t)quorvel_msg_data_length(message) + QUORVEL_MSG_FRAME_OVERHEAD;
    uint8_t* frame = (uint8_t*)malloc(frameSize);
    if (frame == NULL)
    {
        record_shortage();
        return false;
    }
    uint16_t length = 0;
    quorvel_msg_serialize(message, frame, &length);
    bool sent = false;
    /* A frame too long to serialize is ours to report; a send that fails
     * has left the socket layer's own reason, which must stay. */
    if (length == 0)
        quorvel_set_error(EMSGSIZE);
    else
        sent = quorvel_send_all(socket, (const char*)frame, &length) == 0;
    free(frame);
    return sent;
}

/* Feeds received bytes to the parser until a whole reply is there. */
static bool receive_reply(QUORVEL_COMMAND_MSG* message, int* socket)
{
    char* received = (char*)malloc(QUORVEL_MSG_PARSE_CAPACITY);
    if (received == NULL)
    {
        record_shortage();
        return false;
    }
    bool complete = false;
    while (!complete)
    {
        /* At most what the parser can hold at once: it holds nothing
         * between calls unless a message is complete, and then we are done. */
        const int count = quorvel_recv_timeout_tracked(socket, received, QUORVEL_MSG_PARSE_CAPACITY);
        if (count <= 0)
            break;
        quorvel_msg_parse((const uint8_t*)received, (size_t)count, message, NULL, NULL);
        complete = quorvel_msg_is_complete(message);
    }
    free(received);
    return complete;
}

bool quorvel_msg_exchange(QUORVEL_COMMAND_MSG* message, int* socket)
{
    if (!send_frame(message, *socket))
        return false;
    if (quorvel_msg_action(message) == ACTION_NO_REPLY)
        return true;
    /* The same record now receives the reply; the first complete frame is
     * taken as it, whatever it answers. */
    quorvel_msg_clear(true, message);
    return receive_reply(message, socket);
}

bool quorvel_msg_transact_tracked(QUORVEL_COMMAND_MSG* message, int* socket)
{
    if (message == NULL || socket == NULL || *socket <= 0)
        return false;
    return quorvel_msg_exchange(message, socket);
}

bool quorvel_msg_transact(QUORVEL_COMMAND_MSG* message, int socket)
{
    return quorvel_msg_transact_tracked(message, &socket);
}

#ifndef QUORVEL_EXCHANGE_H
#define QUORVEL_EXCHANGE_H

/* Inside the library only: the exchange that quorvel_msg_transact and the
 * one-shot commands share, on a socket the caller has already checked. */

#include "quorvel_message.h"

bool quorvel_msg_exchange(QUORVEL_COMMAND_MSG* message, int* socket);

#endif
